#ifndef PIPKIN_TIMECONTROL_TIME_CONTROL_H_
#define PIPKIN_TIMECONTROL_TIME_CONTROL_H_

#include <sigc++/sigc++.h>

#include <string>

#include "base/timer.h"
#include "storage/app_directory.h"
#include "timecontrol/clock.h"

namespace pipkin {

// What the child may see now.
enum class TimeVerdict { kShow, kHide };

// Keeps the child from surfing in the half-hours the parent has blocked: a
// check of today's schedule right after start and then once a minute. The
// window that shows the web view follows its verdicts; the parent can
// switch it off for the rest of the run.
class TimeControl {
 public:
  TimeControl(AppDirectory app, const Clock& clock);
  TimeControl(const TimeControl&) = delete;
  TimeControl& operator=(const TimeControl&) = delete;

  // True while the parent has switched the time control off; false at
  // every start. Stopping shows the web view at once; resuming waits a
  // whole interval for the next check.
  bool time_control_stopped() const { return stopped_; }
  void SetTimeControlStopped(bool stopped);

  // The check the timer runs. A blocked check hides the web view and, when
  // a free half-hour is left today, tells from when surfing is possible.
  void CheckSchedule();

  const Timer& timer() const { return timer_; }

  sigc::signal<void(TimeVerdict)>& signal_verdict() { return verdict_; }
  // After a hiding verdict: the text to show the child in a modal message
  // box. The next check is timed from when the handler returns.
  sigc::signal<void(const std::string&)>& signal_message() { return message_; }

 private:
  AppDirectory app_;
  const Clock& clock_;
  bool stopped_ = false;
  sigc::signal<void(TimeVerdict)> verdict_;
  sigc::signal<void(const std::string&)> message_;
  // Last, so that no tick reaches a half-built control.
  Timer timer_;
};

}  // namespace pipkin

#endif  // PIPKIN_TIMECONTROL_TIME_CONTROL_H_
