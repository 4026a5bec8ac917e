#include "timecontrol/schedule_ahead.h"

namespace pipkin {
namespace {

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t year_of_era = y - era * 400;
  int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The local time read as if it were UTC; less the moment, the offset from
// UTC in force then.
int64_t AsIfUtc(const LocalDateTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * 86400 +
         time.hour * 3600 + time.minute * 60 + time.second;
}

struct HalfHour {
  int day_number;
  int slot;
  bool operator==(const HalfHour&) const = default;
};

HalfHour HalfHourOf(const LocalDateTime& time) {
  return {CalendarDayNumber(time), SlotOf(time.hour, time.minute)};
}

// Minutes from the local time's minute to the next one at which the slot
// rule may give another slot: minute 31, or minute 0 of the next hour.
int MinutesToNextSlotEdge(const LocalDateTime& time) {
  return time.minute <= 30 ? 31 - time.minute : 60 - time.minute;
}

}  // namespace

WeekSchedule ReadWeekSchedule(const FamilyStore& family_files) {
  WeekSchedule week;
  for (int day = 1; day <= 7; ++day) {
    week[day - 1] = ReadDayFile(family_files, day);
  }
  return week;
}

int CalendarDayNumber(const LocalDateTime& time) {
  // 1970-01-01 was a Thursday.
  int64_t days = DaysFromCivil(time.year, time.month, time.day);
  return static_cast<int>(((days + 3) % 7 + 7) % 7) + 1;
}

int64_t DaysBetween(const LocalDateTime& from, const LocalDateTime& to) {
  return DaysFromCivil(to.year, to.month, to.day) -
         DaysFromCivil(from.year, from.month, from.day);
}

std::optional<HalfHourStart> NextHalfHourStart(
    int64_t now, int64_t until, const LocalTimeOf& local_time,
    const std::function<bool(int day_number, int slot)>& wanted) {
  int64_t at = now;
  LocalDateTime local = local_time(at);
  HalfHour current = HalfHourOf(local);
  while (at < until) {
    // Where the slot rule gives the next slot if the offset stays; the
    // clocks jump at most once between two such edges.
    int64_t edge = at - local.second + 60 * MinutesToNextSlotEdge(local);
    LocalDateTime edge_local = local_time(edge);
    if (AsIfUtc(edge_local) - edge != AsIfUtc(local) - at) {
      // The clocks jumped on the way: the half-hour may have changed at the
      // jump itself, at any minute.
      for (int64_t minute = at - local.second + 60; minute < edge;
           minute += 60) {
        LocalDateTime minute_local = local_time(minute);
        if (HalfHourOf(minute_local) != current) {
          edge = minute;
          edge_local = minute_local;
          break;
        }
      }
    }
    if (edge > until) break;
    at = edge;
    local = edge_local;
    HalfHour entered = HalfHourOf(local);
    if (entered == current) continue;
    current = entered;
    if (wanted(current.day_number, current.slot)) {
      return HalfHourStart{at, local, current.day_number, current.slot};
    }
  }
  return std::nullopt;
}

std::optional<HalfHourStart> NextBlockedStart(const WeekSchedule& week,
                                              int64_t now, int64_t until,
                                              const LocalTimeOf& local_time) {
  return NextHalfHourStart(now, until, local_time, [&](int day, int slot) {
    return JudgeSlotLine(week[day - 1][slot]) == SlotValue::kBlocked;
  });
}

std::optional<HalfHourStart> NextUnblockedStart(const WeekSchedule& week,
                                                int64_t now, int64_t until,
                                                const LocalTimeOf& local_time) {
  return NextHalfHourStart(now, until, local_time, [&](int day, int slot) {
    return JudgeSlotLine(week[day - 1][slot]) != SlotValue::kBlocked;
  });
}

}  // namespace pipkin
