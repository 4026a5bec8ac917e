// What the parent reads of the journal: a day by host, by half-hour, a
// week, refusals by host and reason, the parent's own actions.
#include "surflog/journal_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "surflog/journal_store.h"

namespace pipkin {
namespace {

using testing::TempDir;
namespace e = journal_event;

constexpr LocalDate kDay{2026, 12, 21};
// Times of day are built by adding plain seconds to this midnight, which matches the clock as long
// as it does not change during the day.
const int64_t kMidnight = StartOfDay(kDay);
constexpr int64_t kHour = 3600;
constexpr int64_t kMinute = 60;
// The parent looks at 23:50.
const int64_t kNow = kMidnight + 23 * kHour + 50 * kMinute;

// A fixed identity instead of this process's own. All three runs are written under it, also the
// last one, which gets no end and has to read as still going.
RunIdentity Gone() { return RunIdentity{"gone", 1, 1}; }

// SetUp writes one journal of three runs and four visits, and each test then reads it through
// reader_. The store is local to SetUp, so it is still open when the reader opens and gone when a
// test body runs.
class JournalReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JournalStore store({path_,
                        [](const std::string& address) {
                          // Plays the block list: given an address, it returns the list line that
                          // matches, or an empty string. The refusal events carry no line
                          // themselves, so the "bad" expected as list_line further down comes from
                          // here.
                          return address.find("bad") != std::string::npos
                                     ? std::string("bad")
                                     : std::string();
                        },
                        Gone()});
    ASSERT_EQ(store.Open(), "");
    // Goes through the calendar instead of subtracting 86400, so it is midnight also after a day
    // that is not 24 hours long.
    int64_t eve = StartOfDay(AddDays(kDay, -1));
    int64_t m = kMidnight;
    // The numbers 1 to 4 tie a visit's later events to its beginning. Visit 2 is titled "A" and
    // then ends with an empty title, which must not wipe out the one it has.
    std::vector<JournalEvent> events = {
        // From 08:00 the day before to 00:20: longer than any other.
        e::RunStarted{eve + 8 * kHour},
        e::VisitBegun{eve + 8 * kHour, 1, "http://a.test/long", false},
        e::VisitEnded{m + 20 * kMinute, 1, VisitEnd::kRunEnded, "Long", 0},
        e::RunEnded{m + 20 * kMinute, 0},
        e::RunStarted{m + 10 * kHour},
        e::VisitBegun{m + 10 * kHour, 2, "http://a.test/", true},
        e::VisitTitled{2, "A"},
        e::NavigationRefused{m + 10 * kHour + 5, 2, "http://bad.test/1",
                             RefusalReason::kBlockList},
        e::NavigationRefused{m + 10 * kHour + 6, 2, "http://bad.test/2",
                             RefusalReason::kBlockList},
        e::RequestsRefused{m + 10 * kHour + 7, 2, "ads.bad", "http://ads.bad/x",
                           7},
        e::NavigationRefused{m + 10 * kHour + 8, 2, "file:///etc/",
                             RefusalReason::kDisk},
        e::VisitEnded{m + 10 * kHour + 45 * kMinute, 2, VisitEnd::kReplaced, "",
                      0},
        e::VisitBegun{m + 10 * kHour + 45 * kMinute, 3, "http://b.test/",
                      false},
        e::ParentalActionTaken{m + 10 * kHour + 50 * kMinute,
                               ParentalAction::kTimeControlStopped},
        e::VisitEnded{m + 11 * kHour, 3, VisitEnd::kHidden, "B", 0},
        e::ParentalActionTaken{m + 11 * kHour,
                               ParentalAction::kTimeControlRestarted},
        e::RunEnded{m + 11 * kHour, 0},
        // Still going when the parent looks.
        e::RunStarted{m + 23 * kHour + 40 * kMinute},
        e::VisitBegun{m + 23 * kHour + 40 * kMinute, 4, "http://c.test/",
                      false},
        // The next day's are not this one's.
        e::ParentalActionTaken{m + 24 * kHour + 60,
                               ParentalAction::kWrongPassword},
        e::NavigationRefused{m + 24 * kHour + 60, 4, "http://bad.test/3",
                             RefusalReason::kBlockList},
    };
    ASSERT_EQ(store.Write(events), "");
    std::string error;
    reader_ = JournalReader::Open(path_, &error);
    // A fatal failure in SetUp keeps the test body from running, so no test uses a null reader_.
    ASSERT_TRUE(reader_) << error;
  }

  // The order of these members matters: path_ is initialised from dir_, and destruction runs
  // backwards, so reader_ is released before dir_.
  TempDir dir_;
  std::string path_ = dir_.Path("activity.sqlite");
  std::unique_ptr<JournalReader> reader_;
};

TEST_F(JournalReaderTest, ADaysVisitsByHost) {
  std::vector<HostVisits> hosts = reader_->VisitsByHost(kDay, kNow);
  EXPECT_EQ(reader_->error(), "");
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].host, "a.test");
  // Visits are cut at midnight. The long one gives this day only its last 20 minutes, 00:00 to
  // 00:20, and the one from 10:00 to 10:45 adds 45, so 65 in all.
  EXPECT_EQ(hosts[0].seconds, 20 * kMinute + 45 * kMinute);
  ASSERT_EQ(hosts[0].visits.size(), 2u);
  EXPECT_EQ(hosts[0].visits[0].title, "Long");
  EXPECT_EQ(hosts[0].visits[0].end_reason, VisitEnd::kRunEnded);
  EXPECT_EQ(hosts[0].visits[1].title, "A");
  EXPECT_TRUE(hosts[0].visits[1].unchecked);
  EXPECT_EQ(hosts[1].host, "b.test");
  EXPECT_EQ(hosts[1].seconds, 15 * kMinute);
  EXPECT_EQ(hosts[1].visits[0].end_reason, VisitEnd::kHidden);
  EXPECT_EQ(hosts[2].host, "c.test");
  EXPECT_EQ(hosts[2].seconds, 10 * kMinute);
  EXPECT_TRUE(hosts[2].visits[0].still_going);
  // A visit without an end is counted up to the time passed in: 23:40 to 23:50 makes the 10
  // minutes above.
  EXPECT_EQ(hosts[2].visits[0].end, kNow);

  // The day before holds the long visit up to midnight.
  std::vector<HostVisits> eve = reader_->VisitsByHost(AddDays(kDay, -1), kNow);
  ASSERT_EQ(eve.size(), 1u);
  EXPECT_EQ(eve[0].seconds, 16 * kHour);
  EXPECT_TRUE(reader_->VisitsByHost(AddDays(kDay, -2), kNow).empty());
}

TEST_F(JournalReaderTest, ADaysSecondsPerHalfHour) {
  // Slot n starts n half-hours after midnight, so 10:00 is slot 20 and 23:40 falls in slot 47. The
  // braces set every slot to zero, so the comparison also proves that nothing is counted
  // elsewhere.
  std::array<int64_t, 48> expected{};
  expected[0] = 20 * kMinute;
  expected[20] = 30 * kMinute;
  expected[21] = 30 * kMinute;  // a.test's last 15 minutes, b.test's 15
  expected[47] = 10 * kMinute;
  EXPECT_EQ(reader_->SecondsPerHalfHour(kDay, kNow), expected);
}

TEST_F(JournalReaderTest, AWeeksDaysAndTopSites) {
  // The week starts on the 16th, which puts the day before kDay at index 4 and kDay at 5. Index 6
  // is still to come at kNow and stays 0. The limit of 2 sites leaves out c.test.
  JournalWeek week = reader_->Week(AddDays(kDay, -5), kNow, 2);
  std::array<int64_t, 7> expected{};
  expected[4] = 16 * kHour;
  // All hosts of the day together: 20 + 45 minutes of a.test, 15 of b.test and 10 of c.test.
  expected[5] = 90 * kMinute;
  EXPECT_EQ(week.seconds_per_day, expected);
  ASSERT_EQ(week.top_sites.size(), 2u);
  EXPECT_EQ(week.top_sites[0].host, "a.test");
  EXPECT_EQ(week.top_sites[0].seconds, 16 * kHour + 65 * kMinute);
  EXPECT_EQ(week.top_sites[1].host, "b.test");
}

TEST_F(JournalReaderTest, RefusalsByHostWithTheirReasons) {
  std::vector<HostRefusals> hosts = reader_->RefusalsByHost(kDay);
  // The order is by count. The single RequestsRefused event carries a count of 7 and weighs as
  // seven refusals, so its host stands before bad.test with two separate navigations.
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].host, "ads.bad");
  EXPECT_EQ(hosts[0].count, 7);
  ASSERT_EQ(hosts[0].reasons.size(), 1u);
  EXPECT_EQ(hosts[0].reasons[0].kind, RefusalKind::kRequest);
  EXPECT_EQ(hosts[0].reasons[0].list_line, "bad");
  EXPECT_EQ(hosts[1].host, "bad.test");
  EXPECT_EQ(hosts[1].count, 2);
  EXPECT_EQ(hosts[1].reasons[0].kind, RefusalKind::kNavigation);
  EXPECT_EQ(hosts[1].reasons[0].reason, RefusalReason::kBlockList);
  EXPECT_EQ(hosts[1].addresses, (std::vector<std::string>{
                                    "http://bad.test/1", "http://bad.test/2"}));
  // A file: address has no host, so its refusal is grouped under the empty name instead of being
  // dropped.
  EXPECT_EQ(hosts[2].host, "");
  EXPECT_EQ(hosts[2].reasons[0].reason, RefusalReason::kDisk);
  std::vector<HostRefusals> next_day =
      reader_->RefusalsByHost(AddDays(kDay, 1));
  ASSERT_EQ(next_day.size(), 1u);
  EXPECT_EQ(next_day[0].addresses,
            std::vector<std::string>{"http://bad.test/3"});
}

TEST_F(JournalReaderTest, ParentalActionsAndRuns) {
  std::vector<JournalParentalAction> actions = reader_->ParentalActions(kDay);
  // The wrong password at 00:01 of the next day is left out.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].action, ParentalAction::kTimeControlStopped);
  EXPECT_EQ(actions[1].action, ParentalAction::kTimeControlRestarted);
  std::vector<JournalRun> runs = reader_->Runs(kDay, kNow);
  // A run belongs to each day it touches: the first began at 08:00 the day before and is listed
  // for its last 20 minutes.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].end, kMidnight + 20 * kMinute);
  EXPECT_FALSE(runs[1].still_going);
  EXPECT_TRUE(runs[2].still_going);
  EXPECT_EQ(runs[2].end, kNow);
}

TEST(JournalReaderOpenTest, SaysWhyAFileCannotBeRead) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(JournalReader::Open(dir.Path("missing.sqlite"), &error));
  // This is SQLite's own message: opening a reader does not create a missing file.
  EXPECT_EQ(error, "unable to open database file");
  SqliteDatabase other;
  ASSERT_EQ(
      other.Open(dir.Path("other.sqlite"), SqliteDatabase::Access::kReadWrite),
      "");
  // SQLite leaves a new file empty until something is stored in it, so the table is what makes
  // this a real database, only not a journal.
  ASSERT_TRUE(other.Execute("CREATE TABLE t(x)"));
  EXPECT_FALSE(JournalReader::Open(dir.Path("other.sqlite"), &error));
  EXPECT_EQ(error, "not an activity journal of Pipkin");
}

}  // namespace
}  // namespace pipkin
