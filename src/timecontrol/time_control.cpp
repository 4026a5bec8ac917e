#include "timecontrol/time_control.h"

#include <utility>

#include "timecontrol/schedule.h"

namespace pipkin {
namespace {

// The first check comes as soon as the main loop runs.
constexpr unsigned kStartInterval = 1;
constexpr unsigned kCheckInterval = 60000;

}  // namespace

TimeControl::TimeControl(AppDirectory app, const Clock& clock)
    : app_(std::move(app)), clock_(clock), timer_(kStartInterval, true) {
  timer_.signal_tick().connect(
      sigc::mem_fun(*this, &TimeControl::CheckSchedule));
}

void TimeControl::CheckSchedule() {
  // A check's message box runs the main loop, but GLib never dispatches a
  // timer again from inside its own callback: even at the 1 ms start
  // interval, checks cannot overlap.
  LocalDateTime now = clock_.Now();
  ReadStatus status = ReadStatus::kRead;
  std::string reason;
  DaySchedule today = ReadDayFile(app_, DayNumber(now), &status, &reason);
  ScheduleDecision decision =
      DecideSchedule(today, SlotOf(now.hour, now.minute));
  if (status == ReadStatus::kUnreadable) {
    // Nothing says which half-hours the parent left free: none is.
    verdict_.emit(TimeVerdict::kHide);
    message_.emit(
        UnreadableDayMessage(DayFilePath(app_, DayNumber(now)), reason));
  } else if (decision.blocked) {
    verdict_.emit(TimeVerdict::kHide);
    if (decision.next_free_slot) {
      message_.emit(
          BlockedTimeMessage(*decision.next_free_slot, LocaleDecimalPoint()));
    }
  } else {
    verdict_.emit(TimeVerdict::kShow);
  }

  timer_.SetInterval(kCheckInterval);
}

void TimeControl::SetTimeControlStopped(bool stopped) {
  if (stopped == stopped_) return;
  stopped_ = stopped;
  if (stopped) {
    timer_.SetEnabled(false);
    verdict_.emit(TimeVerdict::kShow);
  } else {
    // The next check comes one whole interval from now.
    timer_.SetEnabled(true);
  }
}

}  // namespace pipkin
