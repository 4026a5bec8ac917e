#ifndef PIPKIN_TIMECONTROL_TIME_CONTROL_H_
#define PIPKIN_TIMECONTROL_TIME_CONTROL_H_

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/timer.h"
#include "storage/family_store.h"
#include "timecontrol/clock.h"

namespace pipkin {

// What the child may see now.
enum class TimeVerdict { kShow, kHide };

// What the time control needs from the program around it.
struct TimeControlServices {
  // Where the schedule's day files are read.
  const FamilyStore& family_files;
  const Clock& clock;
  // True while a parent is at one of the parental dialogs (the password
  // or the settings): a message box for the child would stand in the
  // parent's way there. Unset, no parent is ever at one.
  std::function<bool()> parent_dialog_open;
  // The end, in seconds since 1970, of the time a parent granted in force
  // at the moment given; none: no grant. Unset, nothing is ever granted.
  std::function<std::optional<int64_t>(int64_t now)> time_granted_until;
};

// The warning before blocked time, as the child's window shows it.
struct TimeBanner {
  std::string text;
  // In the last minute: the seconds left, counted down.
  std::optional<int> seconds_left;

  bool operator==(const TimeBanner&) const = default;
};

// Keeps the child from surfing in the half-hours the parent has blocked: a
// check of today's schedule right after start and then once a minute. The
// window that shows the web view follows its verdicts; the parent can
// switch it off for the rest of the run.
//
// It also looks ahead, so that blocked time comes as no surprise: a
// banner before it, and checks at the very moments it begins and ends.
// These come from a one-shot timer set for the next such moment by the
// clock, and set again at every check.
class TimeControl {
 public:
  explicit TimeControl(TimeControlServices services);
  TimeControl(const TimeControl&) = delete;
  TimeControl& operator=(const TimeControl&) = delete;

  // True while the parent has switched the time control off; false at
  // every start. Stopping shows the web view at once; resuming waits a
  // whole interval for the next check.
  bool time_control_stopped() const { return stopped_; }
  void SetTimeControlStopped(bool stopped);

  // The check the timer runs. A blocked check hides the web view and, when
  // a free half-hour is left today, tells from when surfing is possible
  // (unless a parent is at a parental dialog: the next check after it
  // tells). Nothing it sets going runs the main loop (its message box is
  // answered later, by a callback), so that no check starts inside another.
  void CheckSchedule();

  // What the one-shot timer runs at the moment it was set for: the
  // banner's next change, or a check when the time turns blocked or free.
  void ReachMoment();

  // When the blocked time of now ends, in seconds since 1970: the first
  // free half-hour within a week. None when now is free, or no half-hour
  // of the week is.
  std::optional<int64_t> BlockedTimeEnd() const;

  const Timer& timer() const { return timer_; }
  // Its interval is the wait for the next moment, from when it was set.
  const Timer& moment_timer() const { return moment_timer_; }
  // The banner shown now, if any.
  const std::optional<TimeBanner>& banner() const { return banner_; }

  sigc::signal<void(TimeVerdict)>& signal_verdict() { return verdict_; }
  // After a hiding verdict: the text to show the child in a modal message
  // box. The handler only opens the box; the check goes on at once, and
  // the next one comes a minute on, whether or not the box was closed.
  sigc::signal<void(const std::string&)>& signal_message() { return message_; }
  // With every hiding verdict: what the page's place says of when the page
  // comes back.
  sigc::signal<void(const std::string&)>& signal_break() { return break_; }
  // Each time the banner changes; none when it goes.
  sigc::signal<void(const std::optional<TimeBanner>&)>& signal_banner() {
    return banner_changed_;
  }
  // Each time the parent switches the control off or on again.
  sigc::signal<void(bool)>& signal_stopped_changed() {
    return stopped_changed_;
  }

 private:
  // Sets the banner and the moment timer for the time to come, the page
  // being shown now.
  void LookAhead();
  // The same while a parent's grant of time shows the page: its end is
  // warned of as blocked time is, unless the time is free by then.
  void WarnOfGrantEnd();
  void SetBanner(std::optional<TimeBanner> banner);
  // The moment timer set for `at` (seconds since 1970), or off.
  void SetMoment(std::optional<int64_t> at);
  int64_t NowSeconds() const;

  TimeControlServices services_;
  bool stopped_ = false;
  bool hidden_ = false;
  // Shown in blocked time by a parent's grant, until `check_due_at_`.
  bool granted_ = false;
  // When the next check is due off the minute: the start of the coming
  // blocked time, or its end while it lasts.
  std::optional<int64_t> check_due_at_;
  std::optional<TimeBanner> banner_;
  sigc::signal<void(TimeVerdict)> verdict_;
  sigc::signal<void(const std::string&)> message_;
  sigc::signal<void(const std::string&)> break_;
  sigc::signal<void(const std::optional<TimeBanner>&)> banner_changed_;
  sigc::signal<void(bool)> stopped_changed_;
  // Last, so that no tick reaches a half-built control.
  Timer moment_timer_;
  Timer timer_;
};

}  // namespace pipkin

#endif  // PIPKIN_TIMECONTROL_TIME_CONTROL_H_
