// The journal's event rules as the browser feeds them, written through the
// real writer to a real file and read back row by row.
#include "surflog/activity_journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"
#include "surflog/journal_dump.h"
#include "surflog/journal_sink.h"

namespace pipkin {
namespace {

using testing::DumpJournal;
using testing::FakeClock;
using testing::JournalDump;
using testing::TempDir;

constexpr LocalDateTime kStart{2026, 12, 21, 10, 15, 0};
using namespace std::chrono_literals;

struct RuleCase {
  const char* name;
  std::function<void(ActivityJournal&, FakeClock&)> steps;
  std::vector<std::string> visits;
  std::vector<std::string> refusals;
};

// The list line the writer finds: a line for each host that has "bad" in
// it.
std::string FakeListLine(const std::string& address) {
  return address.find("bad") != std::string::npos ? "bad" : "";
}

const std::vector<RuleCase>& RuleCases() {
  static const std::vector<RuleCase> cases = {
      {"a committed page lasts until the next one replaces it",
       [](ActivityJournal& journal, FakeClock& clock) {
         journal.PageCommitted("http://a.test/", false);
         journal.PageTitleChanged("A");
         clock.Advance(90);
         journal.PageCommitted("http://b.test/x?y=1", false);
         clock.Advance(30);
       },
       {"+0..+90 http://a.test/ a.test 'A' replaced",
        "+90..+120 http://b.test/x?y=1 b.test '' run-ended"},
       {}},
      {"a page the time control hid ends there",
       [](ActivityJournal& journal, FakeClock& clock) {
         journal.PageCommitted("http://a.test/", false);
         clock.Advance(600);
         journal.PageLeft(VisitEnd::kHidden);
         clock.Advance(1800);
       },
       {"+0..+600 http://a.test/ a.test '' hidden"},
       {}},
      {"a page the engine made is no visit and ends the one before",
       [](ActivityJournal& journal, FakeClock& clock) {
         journal.PageCommitted("http://a.test/", false);
         clock.Advance(10);
         journal.PageCommitted("about:blank", false);
         clock.Advance(50);
       },
       {"+0..+10 http://a.test/ a.test '' replaced"},
       {}},
      {"user info is the page's text: the host is the one after it",
       [](ActivityJournal& journal, FakeClock&) {
         journal.PageCommitted("http://vikidia.org@allowed.test:8080/p", false);
         journal.PageCommitted("http://u:secret@allowed.test/", false);
       },
       {"+0..+0 http://allowed.test:8080/p allowed.test '' replaced",
        "+0..+0 http://allowed.test/ allowed.test '' run-ended"},
       {}},
      {"a visit while the address control is off says so",
       [](ActivityJournal& journal, FakeClock& clock) {
         journal.PageCommitted("http://a.test/", true);
         clock.Advance(5);
       },
       {"+0..+5 http://a.test/ a.test '' run-ended unchecked"},
       {}},
      {"the first title at once, the last one at the end",
       [](ActivityJournal& journal, FakeClock& clock) {
         journal.PageCommitted("http://a.test/", false);
         journal.PageTitleChanged("");
         journal.PageTitleChanged("one");
         journal.PageTitleChanged("two");
         journal.PageTitleChanged("three");
         clock.Advance(5);
       },
       {"+0..+5 http://a.test/ a.test 'three' run-ended"},
       {}},
      {"refused navigations keep their reason and list line",
       [](ActivityJournal& journal, FakeClock& clock) {
         journal.PageCommitted("http://a.test/", false);
         clock.Advance(1);
         journal.NavigationRefused("http://bad.test/x",
                                   RefusalReason::kBlockList);
         journal.NavigationRefused("file:///etc/passwd", RefusalReason::kDisk);
         journal.NavigationRefused("javascript:alert(1)",
                                   RefusalReason::kTypedScheme);
         journal.NavigationRefused("http://a.test/more",
                                   RefusalReason::kBlockedTime);
       },
       {"+0..+1 http://a.test/ a.test '' run-ended"},
       {"+1 navigation block-list bad.test http://bad.test/x 'bad' x1",
        "+1 navigation disk  file:///etc/passwd '' x1",
        "+1 navigation typed-scheme  javascript:alert(1) '' x1",
        "+1 navigation blocked-time a.test http://a.test/more '' x1"}},
      {"refused requests are counted per page and host, not one row each",
       [](ActivityJournal& journal, FakeClock& clock) {
         journal.PageCommitted("http://a.test/", false);
         journal.RequestsRefused("ads.bad", "http://ads.bad/1.js", 3);
         clock.Advance(2);
         journal.RequestsRefused("ads.bad", "http://ads.bad/2.js", 4);
         journal.RequestsRefused("track.bad", "http://track.bad/p", 1);
         journal.PageCommitted("http://b.test/", false);
         journal.RequestsRefused("ads.bad", "http://ads.bad/1.js", 1);
       },
       {"+0..+2 http://a.test/ a.test '' replaced",
        "+2..+2 http://b.test/ b.test '' run-ended"},
       {"+0 request block-list ads.bad http://ads.bad/1.js 'bad' x7",
        "+2 request block-list track.bad http://track.bad/p 'bad' x1",
        "+2 request block-list ads.bad http://ads.bad/1.js 'bad' x1"}},
  };
  return cases;
}

class ActivityJournalTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.Path("activity.sqlite"); }
  JournalStore::Options Options() const {
    return JournalStore::Options{Path(), FakeListLine};
  }
  int64_t Base() const { return UnixSeconds(kStart); }
  JournalDump Dump() const { return DumpJournal(Path(), Base()); }

  TempDir dir_;
  FakeClock clock_{kStart};
};

TEST_F(ActivityJournalTest, EventRules) {
  for (const RuleCase& rule : RuleCases()) {
    SCOPED_TRACE(rule.name);
    TempDir dir;
    FakeClock clock(kStart);
    std::string path = dir.Path("activity.sqlite");
    {
      ActivityJournal journal({path, FakeListLine}, clock);
      journal.StartRun();
      rule.steps(journal, clock);
      journal.EndRun();
      EXPECT_EQ(journal.problem(), std::nullopt);
    }
    JournalDump dump = DumpJournal(path, Base());
    ASSERT_EQ(dump.error, "");
    EXPECT_EQ(dump.visits, rule.visits);
    EXPECT_EQ(dump.refusals, rule.refusals);
    ASSERT_EQ(dump.runs.size(), 1u);
  }
}

TEST_F(ActivityJournalTest, WrittenAsItHappensNotAtTheEnd) {
  ActivityJournal journal(Options(), clock_);
  journal.StartRun();
  journal.PageCommitted("http://a.test/", false);
  journal.PageTitleChanged("A");
  clock_.Advance(60);
  journal.NoteStillRunning();
  journal.ParentalActionTaken(ParentalAction::kWrongPassword);
  ASSERT_TRUE(journal.Flush(10s));
  JournalDump dump = Dump();
  EXPECT_EQ(dump.visits, std::vector<std::string>{
                             "+0..open http://a.test/ a.test 'A' going"});
  EXPECT_EQ(dump.runs, std::vector<std::string>{"+0..open open"});
  EXPECT_EQ(dump.parental, std::vector<std::string>{"+60 wrong-password"});
}

TEST_F(ActivityJournalTest, ParentalActionsInTheirOrder) {
  {
    ActivityJournal journal(Options(), clock_);
    journal.StartRun();
    for (ParentalAction action : {ParentalAction::kWrongPassword,
                                  ParentalAction::kAddressControlStopped,
                                  ParentalAction::kTimeControlStopped,
                                  ParentalAction::kAddressControlRestarted,
                                  ParentalAction::kTimeControlRestarted}) {
      journal.ParentalActionTaken(action);
      clock_.Advance(1);
    }
    journal.EndRun();
  }
  EXPECT_EQ(Dump().parental,
            (std::vector<std::string>{
                "+0 wrong-password", "+1 address-control-stopped",
                "+2 time-control-stopped", "+3 address-control-restarted",
                "+4 time-control-restarted"}));
  EXPECT_EQ(Dump().runs, std::vector<std::string>{"+0..+5 closed"});
}

// What a parent was asked at the child's side and what was allowed, for how
// long; a grant that ends by itself is told by each run that sees it end,
// and kept once.
TEST_F(ActivityJournalTest, AsksAndGrantsWithWhatTheyAllow) {
  int64_t t = Base();
  Grant site = SiteGrant("http://games.test/play", t, t + 900);
  Grant page = PageGrant("http://a.test/p#top", t + 1, t + 3601);
  Grant time{Grant::Kind::kTime, {}, t + 2, t + 1802};
  {
    ActivityJournal journal(Options(), clock_);
    journal.StartRun();
    journal.ParentAsked("http://games.test/play", true);
    journal.GrantGiven(site);
    clock_.Advance(1);
    journal.ParentAsked("http://a.test/p#top", true);
    journal.GrantGiven(page, /*for_good=*/true);
    clock_.Advance(1);
    journal.ParentAsked("", true);
    journal.GrantGiven(time);
    journal.ParentAsked("", false);
    clock_.Advance(8);
    journal.GrantEnded(time, /*by_parent=*/true);
    clock_.Advance(890);
    journal.GrantEnded(site, /*by_parent=*/false);
    journal.EndRun();
  }
  {
    // A second run saw the same grant end, and tells it again.
    ActivityJournal second(Options(), clock_);
    second.StartRun();
    second.GrantEnded(site, false);
    second.EndRun();
  }
  EXPECT_EQ(Dump().parental,
            (std::vector<std::string>{
                "+0 ask-granted page http://games.test/play",
                "+0 grant-given site games.test +0..+900",
                "+1 ask-granted page http://a.test/p#top",
                "+1 grant-given page http://a.test/p +1..always",
                "+2 ask-granted time",
                "+2 grant-given time +2..+1802",
                "+2 ask-not-granted time",
                "+10 grant-ended-now time +2..+1802",
                "+900 grant-ended site games.test +0..+900",
            }));
}

// 3,000 frame navigations in 14 s, all refused: what the page did is
// counted on its visit, and the one refusal of the child's stands out.
TEST_F(ActivityJournalTest, APageFloodAddsABoundedNumberOfEvents) {
  {
    ActivityJournal journal(Options(), clock_);
    journal.StartRun();
    journal.PageCommitted("http://flood.test/", false);
    for (int i = 0; i < 3000; ++i) {
      if (i % 215 == 214) clock_.Advance(1);
      journal.NavigationRefused("http://bad.test/frame" + std::to_string(i),
                                RefusalReason::kBlockList);
    }
    journal.NavigationRefused("javascript:void(0)",
                              RefusalReason::kTypedScheme);
    journal.EndRun();
  }
  JournalDump dump = Dump();
  ASSERT_EQ(dump.refusals.size(),
            static_cast<size_t>(kJournalEventsPerPageMinute) + 1);
  EXPECT_EQ(dump.refusals.back(),
            "+13 navigation typed-scheme  javascript:void(0) '' x1");
  int unstored = 3000 - kJournalEventsPerPageMinute;
  EXPECT_EQ(dump.visits,
            std::vector<std::string>{
                "+0..+13 http://flood.test/ flood.test '' run-ended unstored=" +
                std::to_string(unstored)});
  EXPECT_EQ(dump.runs, std::vector<std::string>{"+0..+13 closed unstored=" +
                                                std::to_string(unstored)});

  // The next minute, the page has its share again.
  ActivityJournal journal(Options(), clock_);
  journal.StartRun();
  journal.PageCommitted("http://flood.test/", false);
  clock_.Advance(60);
  journal.NavigationRefused("http://bad.test/late", RefusalReason::kBlockList);
  journal.EndRun();
  EXPECT_EQ(Dump().refusals.back(),
            "+73 navigation block-list bad.test http://bad.test/late 'bad' x1");
}

// A page that loads one page of its site after another keeps one visit
// going once over its bound: the time is still the site's.
TEST_F(ActivityJournalTest, APageThatReloadsItselfKeepsItsTime) {
  {
    ActivityJournal journal(Options(), clock_);
    journal.StartRun();
    for (int i = 0; i < 100; ++i) {
      journal.PageCommitted("http://loop.test/?" + std::to_string(i), false);
      if (i % 2) clock_.Advance(1);
    }
    journal.PageCommitted("http://other.test/", false);
    clock_.Advance(10);
    journal.EndRun();
  }
  JournalDump dump = Dump();
  ASSERT_EQ(dump.visits.size(),
            static_cast<size_t>(kJournalEventsPerPageMinute) + 1);
  EXPECT_EQ(dump.visits[kJournalEventsPerPageMinute - 1],
            "+14..+50 http://loop.test/?29 loop.test '' replaced unstored=70");
  EXPECT_EQ(dump.visits.back(),
            "+50..+60 http://other.test/ other.test '' run-ended");
}

// Berlin's clocks go back from 3:00 to 2:00: a visit from the first 2:30
// to the second lasts the hour it lasted.
TEST_F(ActivityJournalTest, TheHourTheClocksGoBackKeepsItsTime) {
  testing::ScopedTimeZone berlin;
  const int64_t first = testing::Utc(2026, 10, 25, 0, 30, 0);  // 2:30 CEST
  clock_.SetUnixSeconds(first);
  {
    ActivityJournal journal(Options(), clock_);
    journal.StartRun();
    journal.PageCommitted("http://a.test/", false);
    clock_.Advance(3600);  // 2:30 CET
    journal.PageCommitted("http://b.test/", false);
    clock_.Advance(60);
    journal.EndRun();
  }
  EXPECT_EQ(DumpJournal(Path(), first).visits,
            (std::vector<std::string>{
                "+0..+3600 http://a.test/ a.test '' replaced",
                "+3600..+3660 http://b.test/ b.test '' run-ended"}));
}

TEST(EventBudgetTest, PerKeyAndOverallWithinTheMinute) {
  EventBudget budget(2, 3);
  EXPECT_TRUE(budget.Take("a", 120));
  EXPECT_TRUE(budget.Take("a", 121));
  EXPECT_FALSE(budget.Take("a", 122));
  EXPECT_TRUE(budget.Take("b", 150));
  EXPECT_FALSE(budget.Take("c", 179));  // all three of the minute taken
  EXPECT_TRUE(budget.Take("a", 180));   // a new minute
  EXPECT_TRUE(budget.Take("c", 181));
}

}  // namespace
// The writer's seam: a sink of another's (the service of a locked
// account) gets the events in batches; a batch it refuses is lost, counted
// and said, and the next goes to it again; it is never asked to open a
// file or to remove days it keeps itself.
class RecordingSink : public JournalSink {
 public:
  std::string Open() override { return {}; }
  bool is_open() const override { return true; }
  std::string Write(std::span<const JournalEvent> events) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return "the service did not answer";
    for (const JournalEvent& event : events) written_.push_back(event.index());
    return {};
  }
  std::string RemoveDaysBefore(int64_t, int) override { return {}; }

  void Refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }
  std::vector<size_t> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  bool refuse_ = false;
  std::vector<size_t> written_;
};

TEST(JournalSinkTest, ARefusedBatchIsLostAndTheNextGoesThrough) {
  testing::FakeClock clock;
  auto owned = std::make_unique<RecordingSink>();
  RecordingSink& sink = *owned;
  ActivityJournal journal(std::move(owned), "/nowhere/activity.sqlite", clock);
  sink.Refuse(true);
  journal.StartRun();
  ASSERT_TRUE(journal.Flush(std::chrono::seconds(10)));
  ASSERT_TRUE(journal.problem());
  EXPECT_EQ(*journal.problem(), "the service did not answer");
  sink.Refuse(false);
  journal.PageCommitted("http://zoo.test/", false);
  ASSERT_TRUE(journal.Flush(std::chrono::seconds(10)));
  EXPECT_EQ(
      sink.written(),
      std::vector<size_t>{JournalEvent(journal_event::VisitBegun{}).index()});
  EXPECT_EQ(journal.path(), "/nowhere/activity.sqlite");
}

}  // namespace pipkin
