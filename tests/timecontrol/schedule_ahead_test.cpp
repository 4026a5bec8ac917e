// Walks of the weekly schedule ahead of now, in a zone whose clocks jump.
#include "timecontrol/schedule_ahead.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "support/time_zone.h"

namespace pipkin {
namespace {

using testing::Utc;

// Blocked slots of one day, first to last.
struct Blocked {
  // Days run from 1 for Monday to 7 for Sunday. Slots run from 0 to 47, with both first and last
  // blocked.
  int day_number;
  int first;
  int last;
};

// Every line of the week starts as `rest`, then the given ranges are set to "1". A day may be
// listed more than once: {1, 20, 47} with {1, 0, 13} leaves only slots 14 to 19 of Monday free.
WeekSchedule Week(std::initializer_list<Blocked> blocked,
                  const std::string& rest = "0") {
  WeekSchedule week;
  for (DaySchedule& day : week) day.fill(rest);
  for (const Blocked& b : blocked) {
    for (int slot = b.first; slot <= b.last; ++slot) {
      week[b.day_number - 1][slot] = "1";
    }
  }
  return week;
}

std::string Text(const LocalDateTime& time) {
  // The text takes 19 characters and the closing null, and snprintf cuts off rather than write
  // past the buffer.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year,
                time.month, time.day, time.hour, time.minute, time.second);
  return text;
}

class ScheduleAheadTest : public ::testing::Test {
 protected:
  // Every local time expected below depends on this zone. The moments themselves are given in UTC,
  // so the expectations do not rest on the conversion under test.
  testing::ScopedTimeZone berlin_;
};

TEST_F(ScheduleAheadTest, CalendarDaysAndWeekdays) {
  EXPECT_EQ(CalendarDayNumber({2026, 12, 21, 10, 0, 0}), 1);  // a Monday
  EXPECT_EQ(CalendarDayNumber({2026, 12, 27, 23, 59, 0}), 7);
  EXPECT_EQ(CalendarDayNumber({1970, 1, 1, 0, 0, 0}), 4);
  EXPECT_EQ(CalendarDayNumber({2024, 2, 29, 0, 0, 0}), 4);
  // Dates are counted, not spans of 24 hours: one minute across midnight is 1 day, and 23 hours
  // within a date are 0.
  EXPECT_EQ(DaysBetween({2026, 12, 31, 23, 59, 0}, {2027, 1, 1, 0, 0, 0}), 1);
  EXPECT_EQ(DaysBetween({2026, 12, 21, 0, 0, 0}, {2026, 12, 21, 23, 0, 0}), 0);
  // 2028 is a leap year, so February 29 lies between the two dates.
  EXPECT_EQ(DaysBetween({2028, 2, 28, 9, 0, 0}, {2028, 3, 1, 9, 0, 0}), 2);
}

// When the check will first find the time blocked, walking real time: the
// slot rule (minute 30 still in the first half of the hour), midnight, and
// the nights of March and October when Berlin's clocks jump.
TEST_F(ScheduleAheadTest, NextBlockedStartAsTheCheckWillMeetIt) {
  struct Case {
    const char* name;
    int64_t now;
    WeekSchedule week;
    std::optional<int64_t> at;  // none: nothing blocked within a day
    const char* local;
    int slot;
  };
  // Each case gives the moment in UTC and the wall clock it must show. Slot 37 is nominally 18:30,
  // but minute 30 still belongs to slot 36, so it begins at 18:31, which is 17:31 UTC in winter.
  // On the March night slots 4 and 5, 2:00 to 3:00, do not exist, and the walk goes from slot 3
  // straight to slot 6 at 1:00 UTC.
  const Case kCases[] = {
      // 2026-12-21 is a Monday; in winter Berlin is UTC+1.
      {"on the hour", Utc(2026, 12, 21, 16, 50), Week({{1, 36, 36}}),
       Utc(2026, 12, 21, 17, 0), "2026-12-21 18:00:00", 36},
      {"the half-hour from 18:30 begins at 18:31", Utc(2026, 12, 21, 17, 0),
       Week({{1, 37, 37}}), Utc(2026, 12, 21, 17, 31), "2026-12-21 18:31:00",
       37},
      {"from within minute 30", Utc(2026, 12, 21, 17, 30, 59),
       Week({{1, 37, 40}}), Utc(2026, 12, 21, 17, 31), "2026-12-21 18:31:00",
       37},
      {"the next half-hour free, the one after blocked",
       Utc(2026, 12, 21, 17, 10), Week({{1, 38, 38}}), Utc(2026, 12, 21, 18, 0),
       "2026-12-21 19:00:00", 38},
      {"past midnight, in tomorrow's file", Utc(2026, 12, 21, 22, 50),
       Week({{2, 0, 1}}), Utc(2026, 12, 21, 23, 0), "2026-12-22 00:00:00", 0},
      {"Sunday night into Monday", Utc(2026, 12, 27, 21, 0),
       Week({{1, 14, 14}}), Utc(2026, 12, 28, 6, 0), "2026-12-28 07:00:00", 14},
      {"nothing blocked within a day", Utc(2026, 12, 21, 9, 0),
       Week({{3, 20, 20}}), std::nullopt, "", 0},
      {"a line that is no 1 blocks nothing", Utc(2026, 12, 21, 9, 0),
       Week({}, "x"), std::nullopt, "", 0},
      // 2026-03-29, a Sunday: at 2:00 (1:00 UTC) the clocks go to 3:00.
      {"after the clocks go forward", Utc(2026, 3, 29, 0, 30),
       Week({{7, 6, 6}}), Utc(2026, 3, 29, 1, 0), "2026-03-29 03:00:00", 6},
      {"the hour that never comes blocks nothing", Utc(2026, 3, 29, 0, 30),
       Week({{7, 4, 5}, {7, 8, 8}}), Utc(2026, 3, 29, 2, 0),
       "2026-03-29 04:00:00", 8},
      // 2026-10-25, a Sunday: at 3:00 (1:00 UTC) the clocks go back to 2:00.
      {"before the clocks go back", Utc(2026, 10, 24, 23, 50),
       Week({{7, 4, 4}}), Utc(2026, 10, 25, 0, 0), "2026-10-25 02:00:00", 4},
      {"the hour that comes twice, in its second pass",
       Utc(2026, 10, 25, 0, 40), Week({{7, 4, 4}}), Utc(2026, 10, 25, 1, 0),
       "2026-10-25 02:00:00", 4},
      {"3:00 comes two hours after 1:00", Utc(2026, 10, 24, 23, 40),
       Week({{7, 6, 6}}), Utc(2026, 10, 25, 2, 0), "2026-10-25 03:00:00", 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The search ends 24 hours of real time after now. That is why a block on Wednesday is not
    // found from Monday morning.
    std::optional<HalfHourStart> start =
        NextBlockedStart(c.week, c.now, c.now + 24 * 3600, LocalTimeAt);
    ASSERT_EQ(start.has_value(), c.at.has_value());
    if (!start) continue;
    EXPECT_EQ(start->at, *c.at);
    EXPECT_EQ(Text(start->local), c.local);
    EXPECT_EQ(start->slot, c.slot);
    // The day belongs to the start that was found, not to now: from Monday 23:50 the block at
    // midnight is on day 2.
    EXPECT_EQ(start->day_number, CalendarDayNumber(start->local));
  }
}

TEST_F(ScheduleAheadTest, NextUnblockedStartLooksAcrossTheWeek) {
  struct Case {
    const char* name;
    // In each case this moment lies in blocked time, so the start found is the end of the current
    // block.
    int64_t now;
    WeekSchedule week;
    std::optional<int64_t> at;
    const char* local;
  };
  const Case kCases[] = {
      {"later today", Utc(2026, 12, 21, 9, 15), Week({{1, 20, 36}}),
       Utc(2026, 12, 21, 17, 31), "2026-12-21 18:31:00"},
      {"at midnight", Utc(2026, 12, 21, 20, 0), Week({{1, 40, 47}}),
       Utc(2026, 12, 21, 23, 0), "2026-12-22 00:00:00"},
      {"tomorrow morning", Utc(2026, 12, 21, 20, 0),
       Week({{1, 40, 47}, {2, 0, 13}}), Utc(2026, 12, 22, 6, 0),
       "2026-12-22 07:00:00"},
      {"on Monday, from a Friday", Utc(2026, 12, 25, 20, 0),
       Week({{5, 40, 47}, {6, 0, 47}, {7, 0, 47}, {1, 0, 13}}),
       Utc(2026, 12, 28, 6, 0), "2026-12-28 07:00:00"},
      {"a week later, in the same day's morning", Utc(2026, 12, 21, 9, 15),
       Week({{1, 20, 47},
             {2, 0, 47},
             {3, 0, 47},
             {4, 0, 47},
             {5, 0, 47},
             {6, 0, 47},
             {7, 0, 47},
             {1, 0, 13}}),
       Utc(2026, 12, 28, 6, 0), "2026-12-28 07:00:00"},
      {"no free half-hour in the week", Utc(2026, 12, 21, 9, 15), Week({}, "1"),
       std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Seven days and one hour, because a week in which the clocks go back is an hour longer than 7
    // * 24 hours. Without the extra hour, a free slot at the far end of such a week could be
    // missed.
    std::optional<HalfHourStart> start = NextUnblockedStart(
        c.week, c.now, c.now + 7 * 24 * 3600 + 3600, LocalTimeAt);
    ASSERT_EQ(start.has_value(), c.at.has_value());
    if (!start) continue;
    EXPECT_EQ(start->at, *c.at);
    EXPECT_EQ(Text(start->local), c.local);
  }
}

// Every half-hour start of a day comes once, in order, on the day the
// clocks go back: the doubled hour twice.
TEST_F(ScheduleAheadTest, WalkMeetsEveryHalfHourOfTheDayTheClocksGoBack) {
  // Berlin is still at UTC+2 here and at UTC+1 by 3:00, so four hours of real time pass between
  // the two moments instead of three.
  int64_t at = Utc(2026, 10, 24, 22, 0);  // 0:00 in Berlin
  int64_t three_o_clock = Utc(2026, 10, 25, 2, 0);
  std::string slots;
  for (;;) {
    // The condition accepts every slot, so the walk returns each half-hour start in turn. The end
    // is included: slot 6 begins exactly at three_o_clock and is still found.
    std::optional<HalfHourStart> start = NextHalfHourStart(
        at, three_o_clock, LocalTimeAt, [](int, int) { return true; });
    if (!start) break;
    slots += std::to_string(start->slot) + " ";
    // The search looks only after the given moment, so passing the last start back in moves the
    // walk on. If it could return the same moment again, this loop would not end.
    at = start->at;
  }
  // Slot 0 is missing because it begins at the starting moment itself. Slots 4 and 5 come at 2:00
  // and 2:31 summer time, then again an hour later in winter time.
  EXPECT_EQ(slots, "1 2 3 4 5 4 5 6 ");
}

}  // namespace
}  // namespace pipkin
