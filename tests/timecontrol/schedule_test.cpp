/*
 * Checks the steps that lead from a local time to a verdict. The time gives a slot and a day
 * number, the day number names a file, and the file gives 48 lines of text that are judged one by
 * one. DecideSchedule looks up the current slot and, if it is blocked, the next free one of the
 * same day, which BlockedTimeMessage turns into hours. Only the reading test needs files; the
 * others work on values built in memory.
 */
#include "timecontrol/schedule.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/local_family_store.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

std::string Lines(const std::string& value, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += value + "\r\n";
  return text;
}

// A day holds the lines as text, so a line that is absent ("") stays distinct from one that says
// "0".
DaySchedule Day(const std::string& fill) {
  DaySchedule day;
  day.fill(fill);
  return day;
}

// Minute 30 counts to the first half of the hour, so 10:30 is slot 20 and 10:31 is slot 21. The
// second half thus has 29 minutes.
TEST(ScheduleTest, SlotOfTimeOfDay) {
  struct Case {
    int hour, minute, slot;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{0, 30, 0}, Case{0, 31, 1},
                        Case{8, 45, 17}, Case{10, 15, 20}, Case{10, 30, 20},
                        Case{10, 31, 21}, Case{23, 30, 46}, Case{23, 59, 47}}) {
    EXPECT_EQ(SlotOf(c.hour, c.minute), c.slot) << c.hour << ":" << c.minute;
  }
}

TEST(ScheduleTest, DayNumbersRunFromMondayToSunday) {
  EXPECT_EQ(DayNumber({2026, 12, 21, 10, 0, 0}), 1);  // a Monday
  EXPECT_EQ(DayNumber({2026, 12, 26, 10, 0, 0}), 6);
  EXPECT_EQ(DayNumber({2026, 12, 27, 23, 59, 0}), 7);  // a Sunday
  EXPECT_EQ(DayNumber({2026, 12, 28, 0, 0, 0}), 1);    // midnight after it
}

TEST(ScheduleTest, DayFilePaths) {
  LocalFamilyStore app(AppDirectory("/opt/pipkin"));
  EXPECT_EQ(DayFilePath(app, 1), "/opt/pipkin/buffer/buf1.log");
  EXPECT_EQ(DayFilePath(app, 7), "/opt/pipkin/buffer/buf7.log");
}

TEST(ScheduleTest, ReadDayFileTakesFirst48LinesAndPadsShortFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("buffer"));
  LocalFamilyStore app(AppDirectory(dir.path().string()));

  // That makes 50 lines: the first "1" lands on index 47, the last slot, and the two after it must
  // be dropped.
  WriteBytes(dir.Path("buffer/buf2.log"), Lines("0", 47) + "1\r\n1\r\n1\r\n");
  DaySchedule long_day = ReadDayFile(app, 2);
  EXPECT_EQ(long_day[0], "0");
  EXPECT_EQ(long_day[47], "1");

  WriteBytes(dir.Path("buffer/buf3.log"), "1\r\n0\r\n");
  DaySchedule short_day = ReadDayFile(app, 3);
  EXPECT_EQ(short_day[0], "1");
  EXPECT_EQ(short_day[1], "0");
  EXPECT_EQ(short_day[2], "");
  EXPECT_EQ(short_day[47], "");

  DaySchedule missing = ReadDayFile(app, 4);
  // A missing file gives empty lines, which are neither blocked nor free, so such a day blocks
  // nothing. An unreadable one does the opposite.
  EXPECT_EQ(missing, Day(""));

  // Unreadable: blocked whole, for every caller alike.
  std::filesystem::create_directory(dir.Path("buffer/buf5.log"));
  // Starts with a value the call must replace, so the check below fails if the status is left
  // unset.
  ReadStatus status = ReadStatus::kRead;
  EXPECT_EQ(ReadDayFile(app, 5, &status), Day("1"));
  EXPECT_EQ(status, ReadStatus::kUnreadable);
}

TEST(ScheduleTest, LinesCountByTheirValue) {
  struct Case {
    const char* line;
    SlotValue value;
  };
  // The whole line has to be one number: "1.0" and " 1 " equal 1, but "1 0" is no number and
  // counts as neither.
  for (const Case& c :
       {Case{"1", SlotValue::kBlocked}, Case{" 1 ", SlotValue::kBlocked},
        Case{"1.0", SlotValue::kBlocked}, Case{"0", SlotValue::kFree},
        Case{"\t0", SlotValue::kFree}, Case{"2", SlotValue::kNeither},
        Case{"-1", SlotValue::kNeither}, Case{"yes", SlotValue::kNeither},
        Case{"1 0", SlotValue::kNeither}, Case{"", SlotValue::kNeither}}) {
    EXPECT_EQ(JudgeSlotLine(c.line), c.value) << "\"" << c.line << "\"";
  }
}

TEST(ScheduleTest, Decisions) {
  DaySchedule free_day = Day("0");
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    EXPECT_FALSE(DecideSchedule(free_day, slot).blocked);
  }

  DaySchedule morning = Day("0");
  for (int slot = 20; slot <= 23; ++slot) morning[slot] = "1";
  ScheduleDecision at_10_15 = DecideSchedule(morning, SlotOf(10, 15));
  EXPECT_TRUE(at_10_15.blocked);
  // From slot 20 the search passes the blocked slots up to 23 and stops at 24, which is 12:00.
  EXPECT_EQ(at_10_15.next_free_slot, 24);
  EXPECT_FALSE(DecideSchedule(morning, 24).blocked);

  // The rest of the day blocked: no free slot, the next day not searched.
  DaySchedule evening = Day("0");
  for (int slot = 40; slot < kSlotsPerDay; ++slot) evening[slot] = "1";
  ScheduleDecision late = DecideSchedule(evening, 41);
  EXPECT_TRUE(late.blocked);
  EXPECT_FALSE(late.next_free_slot.has_value());

  // A line that is neither is no free slot for the message.
  DaySchedule odd = Day("1");
  // Slot 30 is not blocked when it is the current one, yet the search from slot 29 passes over it
  // and names 31, the first line that really says 0.
  odd[30] = "2";
  odd[31] = "0";
  EXPECT_EQ(DecideSchedule(odd, 29).next_free_slot, 31);
  EXPECT_FALSE(DecideSchedule(odd, 30).blocked);
}

TEST(ScheduleTest, MessageGivesHourInShortestForm) {
  EXPECT_EQ(BlockedTimeMessage(24, "."),
            "Blocked Time!\r\nPipkin will run again only at 12 hours.");
  // The hour is half the slot number, so 17 gives 8.5, while an even slot such as 18 gives 9 with
  // no decimals.
  EXPECT_EQ(BlockedTimeMessage(17, "."),
            "Blocked Time!\r\nPipkin will run again only at 8.5 hours.");
  EXPECT_EQ(BlockedTimeMessage(18, "."),
            "Blocked Time!\r\nPipkin will run again only at 9 hours.");
  EXPECT_EQ(BlockedTimeMessage(44, "."),
            "Blocked Time!\r\nPipkin will run again only at 22 hours.");
  // The caller supplies the decimal separator: slot 1 with a comma reads 0,5.
  EXPECT_EQ(BlockedTimeMessage(1, ","),
            "Blocked Time!\r\nPipkin will run again only at 0,5 hours.");
}

}  // namespace
}  // namespace pipkin
