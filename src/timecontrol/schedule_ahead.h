#ifndef PIPKIN_TIMECONTROL_SCHEDULE_AHEAD_H_
#define PIPKIN_TIMECONTROL_SCHEDULE_AHEAD_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "storage/family_store.h"
#include "timecontrol/clock.h"
#include "timecontrol/schedule.h"

namespace pipkin {

// The seven days of the schedule, Monday (index 0) to Sunday (index 6).
using WeekSchedule = std::array<DaySchedule, 7>;

// Every day's file as the check reads it.
WeekSchedule ReadWeekSchedule(const FamilyStore& family_files);

// The local time of a moment, in seconds since 1970-01-01 00:00 UTC. The
// program's is LocalTimeAt; the schedule is local time, so the walks below
// learn from it where the clocks jump.
using LocalTimeOf = std::function<LocalDateTime(int64_t unix_seconds)>;

// Monday 1 to Sunday 7, from the calendar date alone.
int CalendarDayNumber(const LocalDateTime& time);

// How many calendar days lie from the date of `from` to that of `to`.
int64_t DaysBetween(const LocalDateTime& from, const LocalDateTime& to);

// A moment at which another half-hour of the schedule comes into force, as
// the check sees it: from then on the local time gives this day and slot.
struct HalfHourStart {
  int64_t at = 0;  // seconds since 1970-01-01 00:00 UTC
  LocalDateTime local;
  int day_number = 1;
  int slot = 0;

  bool operator==(const HalfHourStart&) const = default;
};

// The first moment after `now`, and no later than `until`, at which a
// half-hour comes into force for which `wanted` holds. The walk goes by the
// moments themselves, so a half-hour that the clocks jump over never comes
// and one they go back over comes twice.
std::optional<HalfHourStart> NextHalfHourStart(
    int64_t now, int64_t until, const LocalTimeOf& local_time,
    const std::function<bool(int day_number, int slot)>& wanted);

// When the check will next find the time blocked: the start of the first
// blocked half-hour after `now`.
std::optional<HalfHourStart> NextBlockedStart(const WeekSchedule& week,
                                              int64_t now, int64_t until,
                                              const LocalTimeOf& local_time);

// When the check will next show the page again: the start of the first
// half-hour after `now` that is not blocked.
std::optional<HalfHourStart> NextUnblockedStart(const WeekSchedule& week,
                                                int64_t now, int64_t until,
                                                const LocalTimeOf& local_time);

}  // namespace pipkin

#endif  // PIPKIN_TIMECONTROL_SCHEDULE_AHEAD_H_
