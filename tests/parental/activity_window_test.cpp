// The Activity window over a test window, on a journal of 90 generated
// days, beside the Addresses tab whose save path allows a refused site.
#include "parental/activity_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "addresscontrol/address_control.h"
#include "addresscontrol/blocking_line.h"
#include "parental/addresses_tab.h"
#include "parental/settings_page_fixture.h"
#include "storage/regular_file.h"
#include "support/fake_clock.h"
#include "surflog/journal_store.h"
#include "timecontrol/schedule.h"

namespace pipkin {
namespace {

namespace e = journal_event;
using testing::FindWidgetAs;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr LocalDate kToday{2026, 12, 21};  // a Monday
constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;
const int64_t kMidnight = StartOfDay(kToday);

// Adds seconds to the day's midnight and checks no range, so minute 60 is good for the next hour:
// At(day, 9, 60) is 10:00. The generated visits rely on that.
int64_t At(LocalDate day, int hour, int minute) {
  return StartOfDay(day) + hour * kHour + minute * kMinute;
}

// The constructor lays down the files before any window exists: a block list, Monday's schedule
// and the journal. Open() then builds the Addresses tab and the Activity window over them and
// joins the two by a callback, so that allowing a site goes through the tab's own save. Tests read
// the window through its named widgets and the Rows() of its trees. A test that needs other files
// changes them before Open(), or shows the day again afterwards.
class ActivityWindowTest : public testing::SettingsPageTest {
 protected:
  ActivityWindowTest() {
    WriteBytes(ListPath(), "# family\r\nfun.example\r\ngames.example\r\n");
    std::string schedule;
    for (int slot = 0; slot < kSlotsPerDay; ++slot) {
      // Slots are half-hours from midnight, so 46 and 47 block 23:00 to 24:00.
      schedule += slot >= 46 ? "1\r\n" : "0\r\n";
    }
    // Day 1 is Monday, the weekday of kToday. Sunday gets no file, which a test below depends on.
    WriteBytes(DayFilePath(family_files_, 1), schedule);
    // Ten minutes before midnight, so that everything the tests record for today lies in the past.
    clock_.Set({2026, 12, 21, 23, 50, 0});
    GenerateJournal();
  }

  std::string ListPath() const { return app_.Path("nosurf.txt"); }
  std::string JournalPath() const { return app_.Path("journal.sqlite"); }

  // 89 days of an hour's surfing each, then today's few visits, a refusal
  // and the parent's actions.
  void GenerateJournal() {
    // The finder is shared with the callback given to the store, which keeps it alive however long
    // that callback is held or copied.
    auto finder = std::make_shared<BlockingLineFinder>(ListPath());
    JournalStore store(
        {JournalPath(),
         [finder](const std::string& address) { return finder->Find(address); },
         RunIdentity{"gone", 1, 1}});
    // Open and Write return an error text, empty on success. ASSERT_EQ needs a function returning
    // void, so this work cannot stand in the constructor itself.
    ASSERT_EQ(store.Open(), "");
    // The token ties the end of a visit to its beginning, so no two visits may share one. After 89
    // days of 60 visits it stands at 5341, and today takes 5341 to 5343, well below the 9001 and
    // 9002 used further down.
    uint64_t token = 1;
    // Counts down from the oldest day, so the events are written in the order of time.
    for (int back = 89; back >= 1; --back) {
      LocalDate day = AddDays(kToday, -back);
      std::vector<JournalEvent> events = {e::RunStarted{At(day, 9, 0)}};
      for (int i = 0; i < 60; ++i) {
        uint64_t visit = token++;
        events.push_back(e::VisitBegun{
            At(day, 9, i), visit,
            "http://day" + std::to_string(back) + ".test/" + std::to_string(i),
            false});
        // Each visit ends at the minute the next one begins, and the last at minute 60, which is
        // 10:00. The hour is filled without a gap.
        events.push_back(e::VisitEnded{At(day, 9, i + 1), visit,
                                       VisitEnd::kReplaced, "Page", 0});
      }
      events.push_back(e::RunEnded{At(day, 10, 0), 0});
      ASSERT_EQ(store.Write(events), "");
    }
    LocalDate d = kToday;
    // The visits last 45, 15 and 30 minutes, which make the total of 1 h 30 min. Both refusals
    // fall within the second visit and carry its token. One comes from the block list and the
    // other from blocked time, so the tests have a refusal that a line in the list can lift and
    // one that it cannot.
    std::vector<JournalEvent> today = {
        e::RunStarted{At(d, 10, 0)},
        e::VisitBegun{At(d, 10, 0), token, "http://a.test/one", false},
        e::VisitEnded{At(d, 10, 45), token, VisitEnd::kReplaced, "One", 0},
        e::VisitBegun{At(d, 10, 45), token + 1, "http://a.test/two", false},
        e::NavigationRefused{At(d, 10, 50), token + 1,
                             "http://games.example/play",
                             RefusalReason::kBlockList},
        e::NavigationRefused{At(d, 10, 55), token + 1, "http://later.test/",
                             RefusalReason::kBlockedTime},
        e::VisitEnded{At(d, 11, 0), token + 1, VisitEnd::kReplaced, "Two", 0},
        e::VisitBegun{At(d, 14, 0), token + 2, "http://b.test/", false},
        e::VisitEnded{At(d, 14, 30), token + 2, VisitEnd::kRunEnded, "", 0},
        e::RunEnded{At(d, 14, 30), 0},
        e::ParentalActionTaken{At(d, 15, 0),
                               ParentalAction::kAddressControlStopped},
        e::ParentalActionTaken{At(d, 15, 5), ParentalAction::kWrongPassword},
    };
    ASSERT_EQ(store.Write(today), "");
  }

  void Open() {
    // The tab comes first because the window's callback calls its AddLine.
    addresses_ = std::make_unique<AddressesTab>(family_files_, control_, boxes_,
                                                window_);
    addresses_->Load();
    Show(*addresses_);
    tab_ = std::make_unique<ActivityWindow>(
        window_, family_files_, JournalPath(), clock_, boxes_,
        [this](const std::string& line) { return addresses_->AddLine(line); });
    // As Open() does, without the nested loop a test cannot leave.
    tab_->ShowToday();
    tab_->show();
    ASSERT_TRUE(testing::WaitUntil([&] { return tab_->get_mapped(); }));
  }

  template <typename T>
  T& Find(const char* name) {
    return FindWidgetAs<T>(*tab_, name);
  }
  // The top rows of a tree, or the children of the top row `parent`:
  // their first column, then the others as text.
  std::vector<std::vector<std::string>> Rows(const char* view,
                                             int parent = -1) {
    Gtk::TreeView& tree = Find<Gtk::TreeView>(view);
    Glib::RefPtr<Gtk::TreeModel> model = tree.get_model();
    Gtk::TreeModel::Children rows = model->children();
    if (parent >= 0) rows = rows[parent]->children();
    std::vector<std::vector<std::string>> texts;
    for (const Gtk::TreeRow& row : rows) {
      std::vector<std::string> columns;
      // Just the first three columns are read. What else the model holds, such as the tooltip
      // text, stays out of the comparison.
      for (int c = 0; c < 3; ++c) {
        // A value has to be read into a variable of its column's type. The number is then turned
        // into text, so that all columns compare alike.
        if (model->get_column_type(c) == G_TYPE_INT) {
          int number = 0;
          row.get_value(c, number);
          columns.push_back(std::to_string(number));
        } else {
          Glib::ustring text;
          row.get_value(c, text);
          columns.push_back(text);
        }
      }
      texts.push_back(columns);
    }
    return texts;
  }

  testing::FakeClock clock_;
  AddressControl control_{family_files_};
  std::unique_ptr<AddressesTab> addresses_;
  // Members are destroyed in reverse order, so the window goes before the tab its callback points
  // to, and before the clock it was given.
  std::unique_ptr<ActivityWindow> tab_;
};

using Texts = std::vector<std::vector<std::string>>;

TEST_F(ActivityWindowTest, TodayFirstWithItsStripSitesRefusalsAndActions) {
  Open();
  EXPECT_EQ(tab_->get_title(), " Activity");
  EXPECT_TRUE(tab_->get_modal());
  EXPECT_EQ(tab_->get_transient_for(), &window_);
  EXPECT_EQ(tab_->day(), kToday);
  EXPECT_EQ(Find<Gtk::Label>("activity-day").get_text(),
            "Mon 21.12.2026 (today)");
  EXPECT_FALSE(Find<Gtk::Button>("activity-later").is_sensitive());
  EXPECT_EQ(Find<Gtk::Label>("activity-total").get_text(),
            "Time online: 1 h 30 min");

  // The visits fill 10:00 to 11:00, which is slots 20 and 21, and 14:00 to 14:30, which is slot
  // 28. Three times 1800 seconds is the total of 1 h 30 min.
  std::array<int64_t, 48> seconds{};
  seconds[20] = seconds[21] = seconds[28] = 1800;
  EXPECT_EQ(tab_->strip_seconds(), seconds);
  for (int slot = 0; slot < 48; ++slot) {
    EXPECT_EQ(tab_->strip_blocked()[slot], slot >= 46) << slot;
  }
  // What the strip's tooltip says of a half-hour.
  EXPECT_EQ(tab_->StripTip(21), "10:30 to 11:00: 30 min");
  EXPECT_EQ(tab_->StripTip(47), "23:30 to 24:00: 0 min, blocked");

  // The newest first, each host's pages below it.
  EXPECT_EQ(Rows("activity-visits"),
            (Texts{{"b.test", "30 min", "14:00 to 14:30"},
                   {"a.test", "1 h 00 min", "10:00 to 11:00"}}));
  // Path "1" is the second row, a.test. Its two pages are listed newest first, like the hosts.
  Find<Gtk::TreeView>("activity-visits").expand_row(Gtk::TreePath("1"), false);
  EXPECT_EQ(Rows("activity-visits", 1),
            (Texts{{"Two - http://a.test/two", "15 min", "10:45 to 11:00"},
                   {"One - http://a.test/one", "45 min", "10:00 to 10:45"}}));

  EXPECT_EQ(Rows("activity-refusals"),
            (Texts{{"games.example", "1",
                    "on the block list: line 3, `games.example`"},
                   {"later.test", "1", "in blocked time"}}));
  EXPECT_EQ(
      Rows("activity-refusals", 0),
      (Texts{{"pages", "1", "on the block list: line 3, `games.example`"}}));
  // A row's tooltip has what its columns may cut, the address refused
  // too, as markup.
  Gtk::TreeView& refusals = Find<Gtk::TreeView>("activity-refusals");
  Glib::ustring tip;
  refusals.get_model()->children()[0]->get_value(refusals.get_tooltip_column(),
                                                 tip);
  EXPECT_EQ(tip,
            "on the block list: line 3, `games.example`\n"
            "http://games.example/play");

  EXPECT_EQ(Find<Gtk::Label>("activity-actions").get_text(),
            "15:00  Addresses control stopped\n15:05  Wrong password");
  EXPECT_TRUE(boxes_.asked().empty());
}

TEST_F(ActivityWindowTest, ChoosingADayShowsThatDayAndTodayComesBack) {
  Open();
  testing::Click(Find<Gtk::Button>("activity-earlier"));
  EXPECT_EQ(tab_->day(), AddDays(kToday, -1));
  EXPECT_EQ(Find<Gtk::Label>("activity-day").get_text(), "Sun 20.12.2026");
  EXPECT_TRUE(Find<Gtk::Button>("activity-later").is_sensitive());
  EXPECT_EQ(Rows("activity-visits"),
            (Texts{{"day1.test", "1 h 00 min", "09:00 to 10:00"}}));
  Find<Gtk::TreeView>("activity-visits").expand_row(Gtk::TreePath("0"), false);
  EXPECT_EQ(Rows("activity-visits", 0).size(), 60u);
  EXPECT_TRUE(Rows("activity-refusals").empty());
  EXPECT_EQ(Find<Gtk::Label>("activity-actions").get_text(), "");
  // The hour from 9:00 to 10:00 is slots 18 and 19, each filled by thirty visits of a minute.
  EXPECT_EQ(tab_->strip_seconds()[18], 1800);
  EXPECT_EQ(tab_->strip_seconds()[19], 1800);
  // Sunday's schedule has no file: nothing is marked blocked.
  EXPECT_FALSE(tab_->strip_blocked()[47]);

  // A day before the journal began is empty, not refused.
  tab_->ShowDay(AddDays(kToday, -100));
  EXPECT_TRUE(Rows("activity-visits").empty());
  // Tomorrow is not there yet.
  tab_->ShowDay(AddDays(kToday, 1));
  // A day after today is brought back to today instead of being shown empty.
  EXPECT_EQ(tab_->day(), kToday);

  // Moves several days back first, so that the button has a real distance to cover and not just
  // one day.
  tab_->ShowDay(AddDays(kToday, -5));
  testing::Click(Find<Gtk::Button>("activity-today"));
  EXPECT_EQ(tab_->day(), kToday);
  EXPECT_EQ(Rows("activity-visits").size(), 2u);
  EXPECT_TRUE(boxes_.asked().empty());
}

// Goes from a selected refusal through the question to the saved list, once with No and once with
// Yes. The file, the address check and the Addresses tab are looked at to see that they agree.
TEST_F(ActivityWindowTest,
       AllowThisSiteAsksThenAddsTheLineAndTheNextNavigationLoads) {
  Open();
  const std::string play = "http://games.example/play";
  // The address has to be blocked at the start, or the check for kAllowed at the end would prove
  // nothing.
  ASSERT_EQ(control_.CheckAddress(play), AddressCheck::kBlocked);
  Gtk::Button& allow = Find<Gtk::Button>("activity-allow");
  EXPECT_FALSE(allow.is_sensitive());
  Gtk::TreeView& refusals = Find<Gtk::TreeView>("activity-refusals");
  // Row 0 is games.example, refused by the block list, and row 1 is later.test, refused for the
  // time of day.
  Gtk::TreeModel::Children rows = refusals.get_model()->children();
  // A line of the list allows nothing the list did not refuse.
  refusals.get_selection()->select(rows[1]);
  EXPECT_FALSE(allow.is_sensitive());
  // A row below a collapsed one cannot be selected in a tree view, so the children have to be
  // unfolded first.
  refusals.expand_all();
  // The row of a single kind of refusal is as good as its host's row: what decides is the reason,
  // which the two share.
  refusals.get_selection()->select(rows[0]->children().begin());
  EXPECT_TRUE(allow.is_sensitive());
  refusals.get_selection()->select(rows[1]->children().begin());
  EXPECT_FALSE(allow.is_sensitive());
  refusals.get_selection()->select(rows[0]);
  ASSERT_TRUE(allow.is_sensitive());

  const std::string list = ReadBytes(ListPath());
  boxes_.Answer(MessageAnswer::kNo);
  testing::Click(allow);
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kQuestion);
  EXPECT_NE(boxes_.asked()[0].text.find("@@games.example"), std::string::npos)
      << boxes_.asked()[0].text;
  // After No the file is the same to the byte, and the check below still blocks.
  EXPECT_EQ(ReadBytes(ListPath()), list);
  EXPECT_EQ(control_.CheckAddress(play), AddressCheck::kBlocked);

  boxes_.Answer(MessageAnswer::kYes);
  testing::Click(allow);
  EXPECT_EQ(boxes_.asked().size(), 2u);
  // The file gains the new line and one more line end after it. The tab's text, compared below,
  // has the new line without that extra end.
  EXPECT_EQ(ReadBytes(ListPath()), list + "@@games.example\r\n\r\n");
  // It is the same control_ that blocked this address before, so the saved line takes effect
  // without a new object. The other entry of the list goes on blocking.
  EXPECT_EQ(control_.CheckAddress(play), AddressCheck::kAllowed);
  EXPECT_EQ(control_.CheckAddress("http://fun.example/"),
            AddressCheck::kBlocked);
  // The Addresses tab shows the list as saved.
  EXPECT_EQ(BoxText(FindWidgetAs<Gtk::TextView>(addresses_->widget(),
                                                "block-list-text")),
            list + "@@games.example\r\n");
}

// A locked account reads a copy of the journal that only the service
// writes: each opening asks for a fresh copy, and when none can be had the
// copy before is shown as it was.
class CopiedJournalStore : public LocalFamilyStore {
 public:
  CopiedJournalStore(AppDirectory app, std::string original, std::string copy)
      : LocalFamilyStore(std::move(app)),
        original_(std::move(original)),
        copy_(std::move(copy)) {}
  // An empty return means success, as it does for files other than the journal, which need no
  // copying here.
  std::string RefreshForReading(FamilyFile file) const override {
    if (file != FamilyFile::kActivityJournal) return {};
    // Counted before the copying is tried, so a failed refresh counts as well.
    ++refreshes_;
    if (!copying_) return "the service did not answer";
    // Put in place whole, as the service does, under the reader of the
    // copy before.
    std::filesystem::copy_file(
        original_, copy_ + ".new",
        std::filesystem::copy_options::overwrite_existing);
    // The new file lies beside the copy, so the rename replaces the name in one go. A reader that
    // still has the old file open keeps the old contents.
    std::filesystem::rename(copy_ + ".new", copy_);
    return {};
  }
  void set_copying(bool copying) { copying_ = copying; }
  int refreshes() const { return refreshes_; }

 private:
  std::string original_, copy_;
  bool copying_ = true;
  // Mutable because RefreshForReading is const and still has to count its calls.
  mutable int refreshes_ = 0;
};

TEST_F(ActivityWindowTest, EachOpeningShowsAFreshCopyOfALockedJournal) {
  const std::string original = app_.Path("service-journal.sqlite");
  // Once the journal has been moved away, nothing stands at the path the window reads. What the
  // first opening shows can come from a refresh alone.
  std::filesystem::rename(JournalPath(), original);
  CopiedJournalStore store(AppDirectory(app_.path().string()), original,
                           JournalPath());
  tab_ = std::make_unique<ActivityWindow>(
      window_, store, JournalPath(), clock_, boxes_,
      [](const std::string&) { return true; });
  auto visited_hosts = [&] {
    std::vector<std::string> hosts;
    for (const std::vector<std::string>& row : Rows("activity-visits")) {
      hosts.push_back(row[0]);
    }
    return hosts;
  };
  // Writes one visit of ten minutes to the original and leaves the copy alone. The store is local,
  // so it is gone before the window opens again.
  auto visit_later = [&](uint64_t token, const std::string& host, int hour) {
    auto finder = std::make_shared<BlockingLineFinder>(ListPath());
    JournalStore writer(
        {original,
         [finder](const std::string& address) { return finder->Find(address); },
         RunIdentity{"later", 2, 2}});
    ASSERT_EQ(writer.Open(), "");
    std::vector<JournalEvent> events = {
        e::RunStarted{At(kToday, hour, 0)},
        e::VisitBegun{At(kToday, hour, 0), token, "http://" + host + "/",
                      false},
        e::VisitEnded{At(kToday, hour, 10), token, VisitEnd::kRunEnded, "", 0},
        e::RunEnded{At(kToday, hour, 10), 0}};
    ASSERT_EQ(writer.Write(events), "");
  };

  tab_->Open();
  EXPECT_EQ(store.refreshes(), 1);
  EXPECT_EQ(visited_hosts(), (std::vector<std::string>{"b.test", "a.test"}));
  tab_->hide();

  // Recorded while the window is hidden. The host can appear just because the next opening fetches
  // a new copy.
  visit_later(9001, "c.test", 16);
  tab_->Open();
  EXPECT_EQ(visited_hosts(),
            (std::vector<std::string>{"c.test", "b.test", "a.test"}));
  tab_->hide();

  visit_later(9002, "d.test", 17);
  // The visit to d.test is in the original by now, but from here on the service gives no copy.
  store.set_copying(false);
  tab_->Open();
  // The third opening did ask for a copy. It failed, so the list below lacks d.test, and the
  // parent is shown the copy before without a message.
  EXPECT_EQ(store.refreshes(), 3);
  EXPECT_EQ(visited_hosts(),
            (std::vector<std::string>{"c.test", "b.test", "a.test"}));
  tab_->hide();
  EXPECT_TRUE(boxes_.asked().empty());
  // The window was given a reference to the store, which is local to this test. It has to go
  // before the store does, not later with the fixture.
  tab_.reset();
}

// The list's lines are numbered as the list reads at each opening.
TEST_F(ActivityWindowTest, ANextOpeningNumbersTheListAsItReadsThen) {
  Open();
  tab_->hide();
  WriteBytes(ListPath(),
             "# family\r\n# more\r\nfun.example\r\ngames.example\r\n");
  tab_->ShowToday();
  EXPECT_EQ(Rows("activity-refusals")[0][2],
            "on the block list: line 4, `games.example`");
}

TEST_F(ActivityWindowTest, AllowThatCannotBeSavedLeavesTheListAsItWas) {
  Open();
  // Made unsavable after Open(), when the tab has already loaded the list, so that saving is the
  // step that fails.
  testing::MakeUnsavable(ListPath());
  Gtk::TreeView& refusals = Find<Gtk::TreeView>("activity-refusals");
  refusals.get_selection()->select(refusals.get_model()->children().begin());
  boxes_.Answer(MessageAnswer::kYes);
  testing::Click(Find<Gtk::Button>("activity-allow"));
  // The question, then the Addresses tab's own word on the failed save.
  ASSERT_EQ(boxes_.asked().size(), 2u);
  EXPECT_EQ(boxes_.asked()[1].kind, MessageKind::kRefusal);
  // The line must not take effect in memory either when it did not reach the file.
  EXPECT_EQ(control_.CheckAddress("http://games.example/play"),
            AddressCheck::kBlocked);
}

TEST_F(ActivityWindowTest, TheWeekHasMinutesPerDayAndItsTopSites) {
  Open();
  EXPECT_FALSE(Find<Gtk::TreeView>("activity-week-sites").get_is_drawable());
  testing::Click(Find<Gtk::ToggleButton>("activity-week"));
  ASSERT_TRUE(testing::WaitUntil([&] {
    // The bars can be drawn on once they are shown, which may come after the click, so the test
    // waits for it.
    return Find<Gtk::DrawingArea>("activity-week-bars").get_is_drawable();
  }));
  EXPECT_FALSE(Find<Gtk::TreeView>("activity-visits").get_is_drawable());
  // The last entry is the day shown, today with its 90 minutes. The six before it have an hour
  // each.
  EXPECT_EQ(tab_->week().seconds_per_day,
            (std::array<int64_t, 7>{3600, 3600, 3600, 3600, 3600, 3600, 5400}));
  Texts sites = Rows("activity-week-sites");
  // Six earlier days with a host of their own, and today's a.test and b.test, make eight. The hour
  // at a.test equals that of each earlier host, and it still comes first.
  ASSERT_EQ(sites.size(), 8u);
  EXPECT_EQ(sites[0][0], "a.test");
  EXPECT_EQ(sites[0][1], "1 h 00 min");

  // A day chosen in the week view shows the week up to it.
  tab_->ShowDay(AddDays(kToday, -1));
  // The week slides with the day chosen, so its last entry is now the 20th with its hour.
  EXPECT_EQ(tab_->week().seconds_per_day[6], 3600);
  testing::Click(Find<Gtk::ToggleButton>("activity-week"));
  EXPECT_TRUE(Find<Gtk::TreeView>("activity-visits").get_visible());

  // The next opening starts again on today's day, whatever was left shown.
  tab_->ShowWeek(true);
  // Leaves the window in the week view and three days back, so that ShowToday has both to undo.
  tab_->ShowDay(AddDays(kToday, -3));
  tab_->hide();
  tab_->ShowToday();
  EXPECT_EQ(tab_->day(), kToday);
  EXPECT_FALSE(Find<Gtk::ToggleButton>("activity-week").get_active());
  EXPECT_TRUE(Find<Gtk::TreeView>("activity-visits").get_visible());
  EXPECT_EQ(Rows("activity-visits").size(), 2u);
  EXPECT_TRUE(boxes_.asked().empty());
}

TEST_F(ActivityWindowTest, ExportWritesTheDaysShownOrTellsWhyNot) {
  Open();
  const std::string report = app_.Path("report.html");
  ASSERT_TRUE(tab_->ExportTo(report));
  std::string html = ReadBytes(report);
  EXPECT_NE(html.find("<h2>Mon 21.12.2026</h2>"), std::string::npos);
  // The day view exports its one day, and the day before must not slip in.
  EXPECT_EQ(html.find("<h2>Sun 20.12.2026</h2>"), std::string::npos);
  EXPECT_NE(html.find("on the block list: line 3, `games.example`"),
            std::string::npos);

  tab_->ShowWeek(true);
  // Exports to the same path again, so the second report has to replace the first.
  ASSERT_TRUE(tab_->ExportTo(report));
  html = ReadBytes(report);
  // The week holds seven days including the one shown, so it begins on the 15th, six days before
  // the 21st.
  EXPECT_NE(html.find("<h2>Tue 15.12.2026</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h2>Mon 21.12.2026</h2>"), std::string::npos);
  EXPECT_TRUE(boxes_.asked().empty());

  // The report has been written here twice already, so the failure comes from this call and not
  // from a bad path.
  testing::MakeUnsavable(report);
  EXPECT_FALSE(tab_->ExportTo(report));
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_NE(boxes_.asked()[0].text.find(report), std::string::npos);
}

TEST_F(ActivityWindowTest, AJournalThatCannotBeReadIsToldNotShown) {
  // Replaces the journal the constructor made, and does so before the window first reads it.
  WriteBytes(JournalPath(), "not a journal at all");
  Open();
  // One box that names the file is all the parent gets. The window still opens, with an empty
  // list.
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_NE(boxes_.asked()[0].text.find(JournalPath()), std::string::npos)
      << boxes_.asked()[0].text;
  EXPECT_TRUE(Rows("activity-visits").empty());
}

}  // namespace
}  // namespace pipkin
