// What the child reads of blocked time to come and of blocked time now.
#include "timecontrol/time_notices.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <optional>
#include <string>

namespace pipkin {
namespace {

const ClockForm k24Hour{};
const ClockForm k12Hour{true, "AM", "PM"};

TEST(TimeNoticesTest, ClockTextsOnBothClocks) {
  struct Case {
    int hour, minute;
    const char* on_24;
    const char* on_12;
  };
  for (const Case& c :
       {Case{0, 0, "00:00", "12:00 AM"}, Case{7, 0, "07:00", "7:00 AM"},
        Case{11, 30, "11:30", "11:30 AM"}, Case{12, 0, "12:00", "12:00 PM"},
        Case{18, 30, "18:30", "6:30 PM"}, Case{23, 30, "23:30", "11:30 PM"}}) {
    EXPECT_EQ(ClockText(c.hour, c.minute, k24Hour), c.on_24);
    EXPECT_EQ(ClockText(c.hour, c.minute, k12Hour), c.on_12);
  }
}

// The locale's own time format decides the clock: C writes "%H:%M:%S",
// en_US "%r" with AM and PM.
TEST(TimeNoticesTest, ClockFormFollowsTheLocalesTimeFormat) {
  struct Case {
    const char* locale;
    bool twelve_hour;
  };
  int tried = 0;
  for (const Case& c :
       {Case{"C", false}, Case{"C.UTF-8", false}, Case{"en_US.UTF-8", true},
        Case{"en_GB.UTF-8", false}, Case{"de_DE.UTF-8", false}}) {
    locale_t locale = newlocale(LC_TIME_MASK, c.locale, nullptr);
    // Only the locales this machine has generated can be tried.
    if (!locale) continue;
    ++tried;
    ClockForm form = ClockFormOf(locale);
    EXPECT_EQ(form.twelve_hour, c.twelve_hour) << c.locale;
    if (form.twelve_hour) {
      EXPECT_EQ(form.am, "AM") << c.locale;
      EXPECT_EQ(form.pm, "PM") << c.locale;
    }
    freelocale(locale);
  }
  EXPECT_GE(tried, 1);
  // The program's own, as the C library has it now.
  EXPECT_FALSE(LocaleClockForm().twelve_hour && LocaleClockForm().am.empty());
}

// A warning stands half a minute at 15 and at 5 minutes before; from 1
// minute before, the seconds count down to the block.
TEST(TimeNoticesTest, WarningsStandAtTheirMomentsAndNoOthers) {
  constexpr int64_t kBlock = 1'000'000;
  struct Case {
    int64_t left;
    std::optional<TimeWarning> warning;
    int64_t next_change_left;  // seconds before the block
  };
  const Case kCases[] = {
      {3600, std::nullopt, 900},
      {901, std::nullopt, 900},
      {900, TimeWarning{15, std::nullopt}, 870},
      {871, TimeWarning{15, std::nullopt}, 870},
      {870, std::nullopt, 300},
      {301, std::nullopt, 300},
      {300, TimeWarning{5, std::nullopt}, 270},
      {271, TimeWarning{5, std::nullopt}, 270},
      {270, std::nullopt, 60},
      {61, std::nullopt, 60},
      {60, TimeWarning{1, 60}, 59},
      {59, TimeWarning{1, 59}, 58},
      {1, TimeWarning{1, 1}, 0},
      {0, std::nullopt, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.left);
    WarningPlan plan = PlanWarnings(kBlock - c.left, kBlock);
    EXPECT_EQ(plan.warning, c.warning);
    EXPECT_EQ(kBlock - plan.next_change, c.next_change_left);
  }
}

TEST(TimeNoticesTest, WarningTexts) {
  EXPECT_EQ(WarningText(37, 15, k24Hour),
            "Pipkin stops at 18:30. 15 minutes left.");
  EXPECT_EQ(WarningText(36, 5, k24Hour),
            "Pipkin stops at 18:00. 5 minutes left.");
  EXPECT_EQ(WarningText(0, 1, k24Hour),
            "Pipkin stops at 00:00. 1 minute left.");
  EXPECT_EQ(WarningText(37, 5, k12Hour),
            "Pipkin stops at 6:30 PM. 5 minutes left.");
  // A grant's end, at any minute.
  EXPECT_EQ(WarningTextAt(10, 25, 15, k24Hour),
            "Pipkin stops at 10:25. 15 minutes left.");
  EXPECT_EQ(WarningTextAt(22, 7, 1, k12Hour),
            "Pipkin stops at 10:07 PM. 1 minute left.");
}

// Said from the day of now: today, tomorrow, a day named, or never this
// week. The day is the calendar's, so a block that runs to midnight comes
// back "tomorrow" though it is minutes away.
TEST(TimeNoticesTest, BreakTextsSayWhenPipkinRunsAgain) {
  const LocalDateTime kMonday{2026, 12, 21, 21, 15, 0};
  struct Case {
    const char* name;
    std::optional<HalfHourStart> runs_again;
    ClockForm form;
    const char* text;
  };
  const Case kCases[] = {
      {"later today", HalfHourStart{0, {2026, 12, 21, 22, 31, 0}, 1, 45},
       k24Hour, "Time for a break. Pipkin runs again at 22:30."},
      {"at midnight", HalfHourStart{0, {2026, 12, 22, 0, 0, 0}, 2, 0}, k24Hour,
       "Time for a break. Pipkin runs again tomorrow at 00:00."},
      {"in tomorrow's free morning",
       HalfHourStart{0, {2026, 12, 22, 7, 0, 0}, 2, 14}, k24Hour,
       "Time for a break. Pipkin runs again tomorrow at 07:00."},
      {"on a day named", HalfHourStart{0, {2026, 12, 24, 7, 0, 0}, 4, 14},
       k24Hour, "Time for a break. Pipkin runs again on Thursday at 07:00."},
      {"next Monday", HalfHourStart{0, {2026, 12, 28, 7, 0, 0}, 1, 14}, k24Hour,
       "Time for a break. Pipkin runs again on Monday at 07:00."},
      {"on the 12-hour clock", HalfHourStart{0, {2026, 12, 22, 7, 0, 0}, 2, 14},
       k12Hour, "Time for a break. Pipkin runs again tomorrow at 7:00 AM."},
      {"never this week", std::nullopt, k24Hour,
       "Pipkin is closed for the whole week."},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(BreakText(kMonday, c.runs_again, c.form), c.text) << c.name;
  }
}

}  // namespace
}  // namespace pipkin
