// The words the parent reads of the journal: minutes, times, reasons and
// actions.
#include "surflog/journal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pipkin {
namespace {

constexpr LocalDate kDay{2026, 12, 21};  // a Monday
// The texts are in local time, so each expected time is built as an offset from this local
// midnight rather than from a fixed UTC number. The offsets are plain seconds and fit the wall
// clock only on a day whose clocks do not jump.
const int64_t kMidnight = StartOfDay(kDay);

// Seconds are cut off, not rounded: 45 * 60 + 59 stays 45 min. A negative span reads as 0 min.
// From 3600 on the hours lead and the minutes are padded to two digits, and hours do not roll over
// into days, so 30 * 3600 gives 30 h.
TEST(JournalTextTest, MinutesAreWholeAndHoursGoAboveSixty) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {-5, "0 min"},
      {0, "0 min"},
      {59, "0 min"},
      {60, "1 min"},
      {45 * 60 + 59, "45 min"},
      {3600, "1 h 00 min"},
      {2 * 3600 + 5 * 60, "2 h 05 min"},
      {30 * 3600, "30 h 00 min"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinutesText(c.seconds), c.text) << c.seconds;
  }
}

TEST(JournalTextTest, DaysAndTimesInLocalTime) {
  EXPECT_EQ(DayText(kDay), "Mon 21.12.2026");
  EXPECT_EQ(DayText({2027, 1, 3}), "Sun 03.01.2027");
  EXPECT_EQ(TimeOfDayText(kMidnight), "00:00");
  EXPECT_EQ(TimeOfDayText(kMidnight + 8 * 3600 + 5 * 60 + 59), "08:05");
  // Slot 47 is the last half-hour of the day, 47 * 30 minutes after midnight. The text shows its
  // nominal start, 23:30, although SlotOf still counts minute 30 to slot 46.
  EXPECT_EQ(TimeOfDayText(StartOfHalfHour(kDay, 47)), "23:30");
}

TEST(JournalTextTest, LineNumberOfTheListLineThatRefused) {
  const std::string list = "# mine\r\ngames.example\r\n  chat  \r\n\r\nlast";
  struct Case {
    const char* line;
    int number;
  } cases[] = {
      {"games.example", 2}, {"chat", 3}, {" chat\r", 3}, {"last", 5},
      {"gone", 0},          {"", 0},     {"games", 0},  // a part of a line is
                                                        // not that line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineNumberOf(list, c.line), c.number) << c.line;
  }
  // All of them at once, as a day's refusals ask: the same numbers, a line
  // asked twice or met twice its first, one not asked none.
  std::vector<std::string> asked;
  for (const Case& c : cases) asked.push_back(c.line);
  asked.push_back("chat");
  const ListLineNumbers numbers(list + "\r\ngames.example", asked);
  for (const Case& c : cases) EXPECT_EQ(numbers.Of(c.line), c.number) << c.line;
  EXPECT_EQ(numbers.Of("# mine"), 0);
  // A day after another: what was found stays, the lines new to it are
  // found.
  ListLineNumbers growing(list, {"chat", "gone"});
  // Find adds to what the object already holds: "chat" keeps 3, "last" is new and gets 5, and
  // "gone", looked for twice, still answers 0.
  growing.Find(list, {"chat", "last", "gone"});
  EXPECT_EQ(growing.Of("chat"), 3);
  EXPECT_EQ(growing.Of("last"), 5);
  EXPECT_EQ(growing.Of("gone"), 0);
}

TEST(JournalTextTest, ReasonsInWords) {
  RefusalCount listed{RefusalKind::kNavigation, RefusalReason::kBlockList,
                      "games.example"};
  EXPECT_EQ(RefusalInWords(listed, 12),
            "on the block list: line 12, `games.example`");
  // A line number of 0 means the line is no longer found in the list, so the words leave the
  // number out and keep the line itself. Without a line, as in the next case, only the reason
  // remains.
  EXPECT_EQ(RefusalInWords(listed, 0), "on the block list: `games.example`");
  RefusalCount unknown_line{RefusalKind::kRequest, RefusalReason::kBlockList};
  EXPECT_EQ(RefusalInWords(unknown_line, 0), "on the block list");
  EXPECT_EQ(RefusalInWords({RefusalKind::kNavigation, RefusalReason::kDisk}, 0),
            "a file of the computer");
  EXPECT_EQ(RefusalInWords(
                {RefusalKind::kNavigation, RefusalReason::kBlockedTime}, 0),
            "in blocked time");
  EXPECT_EQ(RefusalInWords(
                {RefusalKind::kNavigation, RefusalReason::kTypedScheme}, 0),
            "an address of a kind that is never opened");
}

TEST(JournalTextTest, EveryParentalActionHasWords) {
  // Only a grant that is given names its end. The ended grants below carry the same moment, yet
  // their words leave it out.
  const int64_t half_past_three = kMidnight + 15 * 3600 + 30 * 60;
  struct Case {
    JournalParentalAction action;
    const char* words;
  } cases[] = {
      {{0, ParentalAction::kAddressControlStopped},
       "Addresses control stopped"},
      {{0, ParentalAction::kAddressControlRestarted},
       "Addresses control started again"},
      {{0, ParentalAction::kTimeControlStopped}, "Time control stopped"},
      {{0, ParentalAction::kTimeControlRestarted},
       "Time control started again"},
      {{0, ParentalAction::kWrongPassword}, "Wrong password"},
      {{0, ParentalAction::kAskGranted, GrantScope::kSite, "games.example"},
       "Asked a parent: granted"},
      {{0, ParentalAction::kAskNotGranted, GrantScope::kPage,
        "http://games.example/play"},
       "Asked a parent for the page http://games.example/play: nothing "
       "granted"},
      {{0, ParentalAction::kAskNotGranted}, "Asked a parent: nothing granted"},
      {{0, ParentalAction::kGrantGiven, GrantScope::kSite, "games.example", 0,
        half_past_three},
       "Allowed the site games.example until 15:30"},
      {{0, ParentalAction::kGrantEnded, GrantScope::kTime, "", 0,
        half_past_three},
       "Grant over: more time"},
      {{0, ParentalAction::kGrantEndedNow, GrantScope::kSite, "games.example",
        0, half_past_three},
       "Grant ended by the parent: the site games.example"},
  };
  // A refused request names the page when it has one, while a granted one leaves the site out.
  for (const Case& c : cases) {
    EXPECT_EQ(ParentalActionInWords(c.action), c.words);
  }
}

// The visits go in oldest first and come out newest first. 10:30 to 10:50 and 10:50 to 11:15 share
// a moment and become one span, and a visit that starts and ends at the same time is written as a
// single time.
TEST(JournalTextTest, VisitTimesNewestFirstWithBackToBackVisitsJoined) {
  auto at = [](int hour, int minute) {
    return kMidnight + hour * 3600 + minute * 60;
  };
  std::vector<JournalVisit> visits = {
      {at(8, 5), at(8, 5)},  // a glance
      {at(10, 30), at(10, 50)},
      {at(10, 50), at(11, 15)},  // where the one before ended
      {at(14, 0), at(14, 20)},
  };
  EXPECT_EQ(VisitTimesText(visits), "14:00 to 14:20, 10:30 to 11:15, 08:05");
  EXPECT_EQ(VisitTimesText({}), "");
}

TEST(JournalTextTest, HostsNewestFirstAndTheProgramsOwnPagesLast) {
  // The starts are seconds after midnight, given oldest first, and each visit lasts 10 seconds.
  auto host = [](const char* name, std::vector<int> starts) {
    HostVisits visits;
    visits.host = name;
    for (int start : starts) {
      JournalVisit visit;
      visit.start = kMidnight + start;
      visit.end = visit.start + 10;
      visits.visits.push_back(visit);
    }
    return visits;
  };
  // The home page, shown last of all, still comes after the sites.
  std::vector<HostVisits> hosts = {host("a.test", {100, 900}),
                                   host("", {50, 5000}), host("b.test", {400}),
                                   host("c.test", {950})};
  // A host is placed by its latest visit: c.test at 950, a.test at 900, b.test at 400. By first
  // visits a.test, at 100, would fall behind b.test. The empty host goes last despite its visit at
  // 5000.
  SortNewestFirst(hosts);
  std::vector<std::string> order;
  for (const HostVisits& visits : hosts) order.push_back(visits.host);
  EXPECT_EQ(order,
            (std::vector<std::string>{"c.test", "a.test", "b.test", ""}));
}

}  // namespace
}  // namespace pipkin
