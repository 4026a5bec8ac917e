#include "timecontrol/time_control.h"

#include <algorithm>
#include <utility>

#include "timecontrol/schedule.h"
#include "timecontrol/schedule_ahead.h"
#include "timecontrol/time_notices.h"

namespace pipkin {
namespace {

// The first check comes as soon as the main loop runs.
constexpr unsigned kStartInterval = 1;
constexpr unsigned kCheckInterval = 60000;

constexpr int64_t kDaySeconds = 24 * 60 * 60;
// Far enough for any warning before the next check sets the timer again.
constexpr int64_t kWarningHorizon = kDaySeconds;
// Every half-hour of the week comes within it, whatever the clocks do.
constexpr int64_t kWeekHorizon = 7 * kDaySeconds + kDaySeconds / 24;

}  // namespace

TimeControl::TimeControl(TimeControlServices services)
    : services_(std::move(services)),
      moment_timer_(kCheckInterval, false),
      timer_(kStartInterval, true) {
  timer_.signal_tick().connect(
      sigc::mem_fun(*this, &TimeControl::CheckSchedule));
  moment_timer_.signal_tick().connect(
      sigc::mem_fun(*this, &TimeControl::ReachMoment));
}

int64_t TimeControl::NowSeconds() const {
  int64_t milliseconds = services_.clock.UnixMilliseconds();
  return milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
}

void TimeControl::CheckSchedule() {
  SetMoment(std::nullopt);
  LocalDateTime now = services_.clock.Now();
  ReadStatus status = ReadStatus::kRead;
  std::string reason;
  DaySchedule today =
      ReadDayFile(services_.family_files, DayNumber(now), &status, &reason);
  ScheduleDecision decision =
      DecideSchedule(today, SlotOf(now.hour, now.minute));
  bool parent_at_dialog =
      services_.parent_dialog_open && services_.parent_dialog_open();
  hidden_ = decision.blocked || status == ReadStatus::kUnreadable;
  granted_ = false;
  if (hidden_ && services_.time_granted_until) {
    std::optional<int64_t> granted_until =
        services_.time_granted_until(NowSeconds());
    granted_ = granted_until.has_value();
    if (granted_) check_due_at_ = granted_until;
  }
  if (granted_) {
    // The parent's word stands over the schedule until the grant ends,
    // when the check comes again on the second.
    hidden_ = false;
    verdict_.emit(TimeVerdict::kShow);
  } else if (status == ReadStatus::kUnreadable) {
    // Nothing says which half-hours the parent left free: none is, and
    // only the next check, a minute on, can find the file mended.
    check_due_at_.reset();
    SetBanner(std::nullopt);
    break_.emit(kUnreadableDayBreakText);
    verdict_.emit(TimeVerdict::kHide);
    if (!parent_at_dialog) {
      message_.emit(UnreadableDayMessage(
          DayFilePath(services_.family_files, DayNumber(now)), reason));
    }
  } else if (decision.blocked) {
    int64_t at = NowSeconds();
    std::optional<HalfHourStart> free =
        NextUnblockedStart(ReadWeekSchedule(services_.family_files), at,
                           at + kWeekHorizon, LocalTimeAt);
    check_due_at_ = free ? std::optional<int64_t>(free->at) : std::nullopt;
    SetBanner(std::nullopt);
    // The page's place has its text before it shows.
    break_.emit(BreakText(now, free, LocaleClockForm()));
    verdict_.emit(TimeVerdict::kHide);
    if (decision.next_free_slot && !parent_at_dialog) {
      message_.emit(
          BlockedTimeMessage(*decision.next_free_slot, LocaleDecimalPoint()));
    }
  } else {
    verdict_.emit(TimeVerdict::kShow);
  }

  timer_.SetInterval(kCheckInterval);
  if (granted_) {
    WarnOfGrantEnd();
  } else if (hidden_) {
    SetMoment(check_due_at_);
  } else {
    LookAhead();
  }
}

std::optional<int64_t> TimeControl::BlockedTimeEnd() const {
  LocalDateTime now = services_.clock.Now();
  DaySchedule today = ReadDayFile(services_.family_files, DayNumber(now));
  if (!DecideSchedule(today, SlotOf(now.hour, now.minute)).blocked) {
    return std::nullopt;
  }
  int64_t at = NowSeconds();
  std::optional<HalfHourStart> free =
      NextUnblockedStart(ReadWeekSchedule(services_.family_files), at,
                         at + kWeekHorizon, LocalTimeAt);
  if (!free) return std::nullopt;
  return free->at;
}

void TimeControl::ReachMoment() {
  if (check_due_at_ && NowSeconds() >= *check_due_at_) {
    CheckSchedule();
  } else if (granted_) {
    WarnOfGrantEnd();
  } else if (hidden_) {
    // Woken early: the end of the blocked time is still to come.
    SetMoment(check_due_at_);
  } else {
    LookAhead();
  }
}

void TimeControl::LookAhead() {
  int64_t now = NowSeconds();
  std::optional<HalfHourStart> block =
      NextBlockedStart(ReadWeekSchedule(services_.family_files), now,
                       now + kWarningHorizon, LocalTimeAt);
  if (!block) {
    check_due_at_.reset();
    SetBanner(std::nullopt);
    SetMoment(std::nullopt);
    return;
  }
  check_due_at_ = block->at;
  WarningPlan plan = PlanWarnings(now, block->at);
  if (plan.warning) {
    SetBanner(TimeBanner{
        WarningText(block->slot, plan.warning->minutes_left, LocaleClockForm()),
        plan.warning->seconds_left});
  } else {
    SetBanner(std::nullopt);
  }
  SetMoment(plan.next_change);
}

void TimeControl::WarnOfGrantEnd() {
  int64_t now = NowSeconds();
  int64_t end = *check_due_at_;
  // A grant that outlasts the blocked time ends in free time: nothing
  // stops then, and the check that finds the time free looks ahead.
  if (NextUnblockedStart(ReadWeekSchedule(services_.family_files), now, end,
                         LocalTimeAt)) {
    SetBanner(std::nullopt);
    SetMoment(end);
    return;
  }
  WarningPlan plan = PlanWarnings(now, end);
  if (plan.warning) {
    LocalDateTime at = LocalTimeAt(end);
    SetBanner(
        TimeBanner{WarningTextAt(at.hour, at.minute, plan.warning->minutes_left,
                                 LocaleClockForm()),
                   plan.warning->seconds_left});
  } else {
    SetBanner(std::nullopt);
  }
  SetMoment(plan.next_change);
}

void TimeControl::SetBanner(std::optional<TimeBanner> banner) {
  if (banner == banner_) return;
  banner_ = std::move(banner);
  banner_changed_.emit(banner_);
}

void TimeControl::SetMoment(std::optional<int64_t> at) {
  if (!at) {
    moment_timer_.SetEnabled(false);
    return;
  }
  // A moment already past comes at once; none is further off than the
  // week the walks look ahead.
  int64_t wait = *at * 1000 - services_.clock.UnixMilliseconds();
  moment_timer_.SetInterval(
      static_cast<unsigned>(std::clamp<int64_t>(wait, 1, kWeekHorizon * 1000)));
  moment_timer_.SetEnabled(true);
}

void TimeControl::SetTimeControlStopped(bool stopped) {
  if (stopped == stopped_) return;
  stopped_ = stopped;
  if (stopped) {
    timer_.SetEnabled(false);
    SetMoment(std::nullopt);
    check_due_at_.reset();
    hidden_ = false;
    granted_ = false;
    SetBanner(std::nullopt);
    verdict_.emit(TimeVerdict::kShow);
  } else {
    // The next check comes one whole interval from now.
    timer_.SetEnabled(true);
  }
  stopped_changed_.emit(stopped);
}

}  // namespace pipkin
