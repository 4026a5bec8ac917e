// The Time tab alone in a test window, and beside a real browser window on
// the same application directory.
#include "parental/time_tab.h"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_window_fixture.h"
#include "parental/settings_page_fixture.h"

namespace pipkin {
namespace {

// A day file with the given slots "1" and the others "0".
std::string DayWith(std::initializer_list<int> blocked) {
  std::string lines;
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    bool on = std::find(blocked.begin(), blocked.end(), slot) != blocked.end();
    lines += on ? "1\r\n" : "0\r\n";
  }
  return lines;
}

class TimeTabTest : public testing::SettingsPageTest {
 protected:
  TimeTabTest() {
    for (int day = 1; day <= 7; ++day) WriteBytes(DayPath(day), DayWith({}));
  }
  std::string DayPath(int day) const {
    return app_.Path("buffer/buf" + std::to_string(day) + ".log");
  }
  void Open() {
    tab_ = std::make_unique<TimeTab>(family_files_, clock_, boxes_, window_);
    Show(*tab_);
    tab_->Load();
  }
  SlotToggle& Slot(int slot) {
    return FindWidgetAs<SlotToggle>(tab_->widget(),
                                    "slot-" + std::to_string(slot));
  }
  Gtk::Notebook& Days() {
    return FindWidgetAs<Gtk::Notebook>(tab_->widget(), "day-tabs");
  }
  // Day 1 (Monday) to 7, as a click on its tab does.
  void SwitchTo(int day) { Days().set_current_page(day - 1); }
  void ClickApply() {
    Click(FindWidgetAs<Gtk::Button>(tab_->widget(), "time-apply-button"));
  }
  Color SlotColor(int slot) { return testing::PixelColor(Slot(slot), 1, 1); }

  testing::FakeClock clock_;
  std::unique_ptr<TimeTab> tab_;
};

TEST_F(TimeTabTest, StripShowsTheDaysFromMondayWithTheirLabels) {
  Open();
  ASSERT_EQ(Days().get_n_pages(), 7);
  const char* captions[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (int index = 0; index < 7; ++index) {
    EXPECT_EQ(Days().get_tab_label_text(*Days().get_nth_page(index)),
              captions[index]);
  }
  EXPECT_EQ(Days().get_current_page(), 0);
  EXPECT_EQ(tab_->day_shown(), 1);
}

TEST_F(TimeTabTest, TogglesAndHourLabelsStandInTwoColumns) {
  struct Place {
    std::string name;
    int left;
    int top;
    std::string caption;
  };
  const Place kPlaces[] = {
      {"slot-0", 675, 75, ""},        {"slot-23", 675, 3525, ""},
      {"slot-24", 1125, 75, ""},      {"slot-47", 1125, 3525, ""},
      {"hour-0", 225, 75, "0:00"},    {"hour-11", 225, 3375, "11:00"},
      {"hour-12", 1500, 75, "12:00"}, {"hour-23", 1500, 3375, "23:00"},
  };
  Open();
  Twips twips = Twips::ForScreen(window_.get_screen());
  Gtk::Widget& grid = *FindWidget(tab_->widget(), "slot-0")->get_parent();
  for (const Place& place : kPlaces) {
    Gtk::Widget& widget = *FindWidget(tab_->widget(), place.name);
    int x = -1;
    int y = -1;
    widget.translate_coordinates(grid, 0, 0, x, y);
    EXPECT_EQ(x, twips.ToPixels(place.left)) << place.name;
    EXPECT_EQ(y, twips.ToPixels(place.top)) << place.name;
    if (!place.caption.empty()) {
      EXPECT_EQ(dynamic_cast<Gtk::Label&>(widget).get_text(), place.caption);
    }
  }
}

TEST_F(TimeTabTest, PageKeepsItsSizeWithWhatItHolds) {
  Open();
  ExpectPageSize(*tab_);
}

TEST_F(TimeTabTest, ColoursFollowTheLoadAndEveryClick) {
  std::string monday = DayWith({5});
  // A line that is no number, and lines the file lacks, show as off.
  monday.replace(monday.find("0\r\n", 6 * 3), 1, "x");
  WriteBytes(DayPath(1), monday.substr(0, 10 * 3));
  Open();
  EXPECT_TRUE(Slot(5).on());
  EXPECT_EQ(SlotColor(5), kSlotOnColor);
  EXPECT_EQ(SlotColor(5), kRed);
  for (int slot : {4, 6, 9, 10, 47}) {
    EXPECT_FALSE(Slot(slot).on()) << slot;
    EXPECT_EQ(SlotColor(slot), kSlotOffColor) << slot;
  }

  Click(Slot(4));
  EXPECT_TRUE(Slot(4).on());
  EXPECT_EQ(SlotColor(4), kSlotOnColor);
  Click(Slot(4));
  EXPECT_FALSE(Slot(4).on());
  EXPECT_EQ(SlotColor(4), kSlotOffColor);
}

// Assistive technologies hear each toggle's day, half-hour and state, as
// the day shown and every click change them.
TEST_F(TimeTabTest, TogglesAreNamedByTheirHalfHourAndState) {
  WriteBytes(DayPath(1), DayWith({5}));
  WriteBytes(DayPath(7), DayWith({47}));
  Open();
  auto name = [&](int slot) {
    const char* given = atk_object_get_name(
        gtk_widget_get_accessible(GTK_WIDGET(Slot(slot).gobj())));
    return std::string(given ? given : "");
  };
  struct Row {
    int slot;
    const char* name;
  };
  const Row kMonday[] = {{0, "Monday 0:00 to 0:30, allowed"},
                         {5, "Monday 2:30 to 3:00, blocked"},
                         {19, "Monday 9:30 to 10:00, allowed"},
                         {36, "Monday 18:00 to 18:30, allowed"},
                         {47, "Monday 23:30 to 24:00, allowed"}};
  for (const Row& row : kMonday) {
    EXPECT_EQ(name(row.slot), row.name);
    // The parent who points at a toggle reads the same.
    EXPECT_EQ(Slot(row.slot).get_tooltip_text(), row.name);
  }

  Click(Slot(36));
  EXPECT_EQ(name(36), "Monday 18:00 to 18:30, blocked");
  EXPECT_EQ(Slot(36).get_tooltip_text(), "Monday 18:00 to 18:30, blocked");
  Click(Slot(5));
  EXPECT_EQ(name(5), "Monday 2:30 to 3:00, allowed");

  SwitchTo(7);
  EXPECT_EQ(name(36), "Sunday 18:00 to 18:30, allowed");
  EXPECT_EQ(name(47), "Sunday 23:30 to 24:00, blocked");
  SwitchTo(2);
  EXPECT_EQ(name(0), "Tuesday 0:00 to 0:30, allowed");
}

// Today's tab is marked, and on today's grid the half-hour of now is
// outlined; both follow the clock when the dialog is shown again.
TEST_F(TimeTabTest, TodayIsMarkedAndTheHalfHourOfNowOutlined) {
  clock_.Set({2026, 12, 21, 10, 31, 0});  // a Monday, slot 21
  Open();
  auto day_label = [&](int day) -> Gtk::Label& {
    return dynamic_cast<Gtk::Label&>(
        *Days().get_tab_label(*Days().get_nth_page(day - 1)));
  };
  auto current_slots = [&] {
    std::vector<int> current;
    for (int slot = 0; slot < kSlotsPerDay; ++slot) {
      if (Slot(slot).current()) current.push_back(slot);
    }
    return current;
  };
  EXPECT_EQ(day_label(1).get_label(), "<b><u>Mon</u></b>");
  EXPECT_EQ(day_label(1).get_text(), "Mon");
  EXPECT_EQ(day_label(1).get_tooltip_text(), "Today");
  EXPECT_EQ(day_label(2).get_label(), "Tue");
  EXPECT_EQ(current_slots(), std::vector<int>{21});
  // Drawn: the outline stands out from the red and blue of the others.
  EXPECT_EQ(testing::PixelColor(Slot(21), 0, 0), kSlotNowColor);
  EXPECT_NE(testing::PixelColor(Slot(20), 0, 0), kSlotNowColor);
  EXPECT_EQ(testing::PixelColor(Slot(21), Slot(21).get_allocated_width() / 2,
                                Slot(21).get_allocated_height() / 2),
            kSlotOffColor);

  SwitchTo(2);
  EXPECT_TRUE(current_slots().empty());

  clock_.Set({2026, 12, 22, 0, 10, 0});  // past midnight, a Tuesday
  tab_->DialogShown();
  EXPECT_EQ(day_label(1).get_label(), "Mon");
  EXPECT_EQ(day_label(2).get_label(), "<b><u>Tue</u></b>");
  EXPECT_EQ(current_slots(), std::vector<int>{0});
  // The mark moves on by itself at the next half-hour, at 0:31.
  EXPECT_EQ(tab_->now_timer().interval(), 21u * 60 * 1000);
}

// OK or the close button with clicks not applied asks whether to apply
// them to the day shown; clicks undone, or applied, ask nothing.
TEST_F(TimeTabTest, UnappliedClicksAreOfferedWhenTheDialogCloses) {
  Open();
  SwitchTo(3);
  // Each closing lets the dialog hide, once, whatever was asked.
  int closed = 0;
  auto closing = [&] { tab_->DialogClosing([&] { ++closed; }); };
  closing();
  EXPECT_TRUE(boxes_.asked().empty());

  Click(Slot(10));
  boxes_.Answer(MessageAnswer::kNo);
  closing();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kQuestion);
  EXPECT_EQ(boxes_.asked()[0].text, "Apply the changes you made to Wednesday?");
  // No keeps the clicks in the grid, unsaved, as OK alone does.
  EXPECT_EQ(ReadBytes(DayPath(3)), DayWith({}));
  EXPECT_TRUE(Slot(10).on());

  Click(Slot(10));
  closing();
  EXPECT_EQ(boxes_.asked().size(), 1u);

  Click(Slot(11));
  boxes_.Answer(MessageAnswer::kYes);
  closing();
  EXPECT_EQ(boxes_.asked().size(), 2u);
  EXPECT_EQ(ReadBytes(DayPath(3)), DayWith({11}));
  closing();
  EXPECT_EQ(boxes_.asked().size(), 2u);

  Click(Slot(12));
  ClickApply();
  closing();
  EXPECT_EQ(boxes_.asked().size(), 2u);
  EXPECT_EQ(closed, 6);
}

TEST_F(TimeTabTest, WednesdaySlot40ThenThursdaySavesWednesdayAndShowsThursday) {
  WriteBytes(DayPath(4), DayWith({3}));
  Open();
  SwitchTo(3);
  Click(Slot(40));
  SwitchTo(4);
  EXPECT_EQ(ReadBytes(DayPath(3)), DayWith({40}));
  EXPECT_EQ(tab_->day_shown(), 4);
  EXPECT_TRUE(Slot(3).on());
  EXPECT_FALSE(Slot(40).on());
}

TEST_F(TimeTabTest, TuesdayApplyWritesTuesdayAndLeavesMondayUntouched) {
  Open();
  SwitchTo(2);
  // Whatever the switch wrote, Apply must not touch Monday again.
  WriteBytes(DayPath(1), "monday as it was\r\n");
  Click(Slot(0));
  Click(Slot(47));
  ClickApply();
  EXPECT_EQ(ReadBytes(DayPath(2)), DayWith({0, 47}));
  EXPECT_EQ(ReadBytes(DayPath(1)), "monday as it was\r\n");
  EXPECT_TRUE(boxes_.asked().empty());
}

TEST_F(TimeTabTest, FridayEditsSurviveOkAndTheNextSwitchSavesThem) {
  Open();
  SwitchTo(5);
  Click(Slot(20));
  HideAndShowAgain();
  EXPECT_EQ(ReadBytes(DayPath(5)), DayWith({}));
  EXPECT_EQ(Days().get_current_page(), 4);
  EXPECT_TRUE(Slot(20).on());
  SwitchTo(6);
  EXPECT_EQ(ReadBytes(DayPath(5)), DayWith({20}));
}

TEST_F(TimeTabTest, SwitchWithoutClicksRewritesTheDayAsExactly48Lines) {
  // Extra lines, a line that is no number, and "2" (a number, shown on).
  std::string monday = DayWith({1});
  monday.replace(2 * 3, 1, "x");
  monday.replace(3 * 3, 1, "2");
  WriteBytes(DayPath(1), monday + "1\r\nextra\r\n");
  Open();
  SwitchTo(2);
  EXPECT_EQ(ReadBytes(DayPath(1)), DayWith({1, 3}));
}

TEST_F(TimeTabTest, FailedSaveIsRefusedAndKeepsTheDayAndTheGrid) {
  Open();
  SwitchTo(3);
  Click(Slot(10));
  MakeUnsavable(DayPath(3));
  ClickApply();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_NE(boxes_.asked()[0].text.find(DayPath(3)), std::string::npos);

  // A switch whose save fails does not leave the day: the strip comes back
  // to it with the grid as it was.
  SwitchTo(4);
  EXPECT_EQ(boxes_.asked().size(), 2u);
  EXPECT_TRUE(WaitUntil([&] { return Days().get_current_page() == 2; }));
  EXPECT_EQ(tab_->day_shown(), 3);
  EXPECT_TRUE(Slot(10).on());

  std::filesystem::remove(DayPath(3));
  SwitchTo(4);
  EXPECT_EQ(ReadBytes(DayPath(3)), DayWith({10}));
  EXPECT_EQ(tab_->day_shown(), 4);
  EXPECT_EQ(boxes_.asked().size(), 2u);
}

TEST_F(TimeTabTest, UnreadableDayIsReportedAndNeverOverwritten) {
  MakeUnreadable(DayPath(1), app_.Path("monday"));
  MakeUnreadable(DayPath(2), app_.Path("tuesday"));
  Open();
  // Monday was loaded before the parent came: told when the tab is entered.
  EXPECT_TRUE(boxes_.asked().empty());
  tab_->Entered();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_NE(boxes_.asked()[0].text.find(DayPath(1)), std::string::npos);
  EXPECT_FALSE(Slot(0).is_sensitive());

  SwitchTo(2);
  ASSERT_EQ(boxes_.asked().size(), 2u);
  EXPECT_NE(boxes_.asked()[1].text.find(DayPath(2)), std::string::npos);
  ClickApply();
  EXPECT_EQ(boxes_.asked().size(), 3u);
  SwitchTo(3);
  EXPECT_TRUE(Slot(0).is_sensitive());
  EXPECT_TRUE(std::filesystem::is_symlink(DayPath(1)));
  EXPECT_TRUE(std::filesystem::is_symlink(DayPath(2)));
}

class TimeTabWithBrowserTest : public BrowserWindowTest {};

TEST_F(TimeTabWithBrowserTest, DaySavedHereActsAtTheNextCheck) {
  for (int day = 1; day <= 7; ++day) {
    WriteBytes(app_.Path("buffer/buf" + std::to_string(day) + ".log"),
               DayWith({}));
  }
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday, slot 20
  std::unique_ptr<BrowserWindow> browser = Open();
  ASSERT_TRUE(WaitUntil(
      [&] { return browser->time_control().timer().interval() == 60000u; }));
  Gtk::Widget& view = *FindWidget(*browser, "web-view");
  ASSERT_TRUE(view.get_visible());

  Gtk::Window dialog;
  TimeTab tab(family_files_, clock_, boxes_, dialog);
  dialog.add(tab.widget());
  dialog.show_all();
  ASSERT_TRUE(WaitUntil([&] { return dialog.get_mapped(); }));
  tab.Load();
  for (int slot = 20; slot < 24; ++slot) {
    Click(
        FindWidgetAs<SlotToggle>(tab.widget(), "slot-" + std::to_string(slot)));
  }
  Click(FindWidgetAs<Gtk::Button>(tab.widget(), "time-apply-button"));
  EXPECT_TRUE(view.get_visible());

  browser->time_control().CheckSchedule();
  EXPECT_FALSE(view.get_visible());
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].text,
            "Blocked Time!\r\nPipkin will run again only at 12 hours.");
}

}  // namespace
}  // namespace pipkin
