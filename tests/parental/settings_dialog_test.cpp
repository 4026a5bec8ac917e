// The settings dialog on the real browser window: its lifetime, and what its
// General tab does to the browser.
#include <atk/atk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "parental/parental_fixture.h"
#include "parental/slot_toggle.h"
#include "storage/text_line_file.h"
#include "support/http_server.h"
#include "surflog/journal_dump.h"

namespace pipkin {
namespace {

class SettingsDialogTest : public ParentalTest {
 protected:
  void SetUp() override {
    ParentalTest::SetUp();
    StorePassword("Secret");
  }

  // Through the gate into the settings dialog, where `then` runs before OK.
  bool OpenSettings(std::function<void(Gtk::Window&)> then,
                    bool close_by_title_bar = false) {
    DialogScript script;
    script.Then("password-box", EnterPassword("Secret"))
        .Then("settings-tabs", [&](Gtk::Window& dialog) {
          ++settings_shown_;
          then(dialog);
          if (close_by_title_bar) {
            CloseByTitleBar(dialog);
          } else {
            ClickButton(dialog, "settings-ok");
          }
        });
    return ClickRemoteControl(script);
  }

  static Gtk::CheckButton& CheckBox(Gtk::Window& dialog, const char* name) {
    return FindWidgetAs<Gtk::CheckButton>(dialog, name);
  }
  static Gtk::Notebook& Tabs(Gtk::Window& dialog) {
    return FindWidgetAs<Gtk::Notebook>(dialog, "settings-tabs");
  }
};

TEST_F(SettingsDialogTest, MadeHiddenAtTheFirstNavigationWithFiveTabs) {
  ASSERT_TRUE(WaitUntil([&] { return window_->settings_dialog() != nullptr; }));
  SettingsDialog& dialog = *window_->settings_dialog();
  EXPECT_FALSE(dialog.get_visible());
  EXPECT_EQ(dialog.get_title(), " Parental Remote Control");
  EXPECT_TRUE(dialog.get_modal());
  EXPECT_FALSE(dialog.get_resizable());
  EXPECT_EQ(dialog.get_transient_for(), window_.get());
  Gtk::Notebook& tabs = Tabs(dialog);
  std::vector<std::string> captions;
  for (int i = 0; i < tabs.get_n_pages(); ++i) {
    captions.push_back(tabs.get_tab_label_text(*tabs.get_nth_page(i)));
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"General", "Addresses", "Time",
                                                "Surf Log", "Password"}));
  EXPECT_EQ(dialog.current_tab(), SettingsDialog::kGeneral);
  EXPECT_EQ(FindWidgetAs<Gtk::Button>(dialog, "settings-ok").get_label(),
            "_O K");
  EXPECT_FALSE(CheckBox(dialog, "stop-addresses-box").get_active());
  EXPECT_FALSE(CheckBox(dialog, "stop-time-box").get_active());
  EXPECT_EQ(CheckBox(dialog, "stop-addresses-box").get_label(),
            "Stop _Addresses Control");
  EXPECT_EQ(CheckBox(dialog, "stop-time-box").get_label(),
            "Stop _Time Control");
}

TEST_F(SettingsDialogTest, EachOpeningShowsTheDialogAsItWasLeft) {
  SettingsDialog* made = nullptr;
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    made = window_->settings_dialog();
    EXPECT_EQ(made, &dialog);
    CheckBox(dialog, "stop-addresses-box").set_active(true);
    Tabs(dialog).set_current_page(SettingsDialog::kPassword);
    Type(dialog, "current-password-box", "typed, not applied");
  }));
  EXPECT_TRUE(window_->address_control().address_control_stopped());
  EXPECT_FALSE(made->get_visible());

  // The close button acts like OK: nothing is made anew, nothing switched
  // back on behind the parent's back.
  for (bool by_title_bar : {false, true}) {
    ASSERT_TRUE(OpenSettings(
        [&](Gtk::Window& dialog) {
          EXPECT_EQ(window_->settings_dialog(), made);
          EXPECT_EQ(made->current_tab(), SettingsDialog::kPassword);
          EXPECT_TRUE(CheckBox(dialog, "stop-addresses-box").get_active());
          EXPECT_EQ(Box(dialog, "current-password-box").get_text(),
                    "typed, not applied");
        },
        by_title_bar));
    EXPECT_EQ(window_->settings_dialog(), made);
    EXPECT_TRUE(window_->address_control().address_control_stopped());
  }
  EXPECT_EQ(settings_shown_, 3);

  // The next run begins with a new dialog, as at every start.
  window_.reset();
  window_ = Open();
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    EXPECT_EQ(window_->settings_dialog()->current_tab(),
              SettingsDialog::kGeneral);
    EXPECT_FALSE(CheckBox(dialog, "stop-addresses-box").get_active());
    EXPECT_EQ(Box(dialog, "current-password-box").get_text(), "");
  }));
  EXPECT_FALSE(window_->address_control().address_control_stopped());
}

// The pages show their files as they were when the dialog was made, not
// when it is shown: records the run appends to the log afterwards, or a
// day file changed, are not what the parent edits. (The list and the log
// are read only once the dialog is first shown, so a dialog never opened
// holds no copy of them.) Entering a tab is what the page is told of.
TEST_F(SettingsDialogTest, PagesLoadAtCreationAndHearOfTheirTabBeingEntered) {
  std::string monday;
  for (int slot = 0; slot < 48; ++slot)
    monday += slot == 47 ? "1\r\n" : "0\r\n";
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  WriteBytes(app_.Path("buffer/buf1.log"), monday);
  window_.reset();
  window_ = Open();
  ASSERT_TRUE(WaitUntil([&] { return window_->settings_dialog() != nullptr; }));
  // As the box shows it: every line followed by CR LF.
  std::string log_at_creation = ReadLinesAsText(app_.Path("log.txt")).text;
  ASSERT_NE(log_at_creation, "");
  {
    std::ofstream log(app_.Path("log.txt"), std::ios::binary | std::ios::app);
    log << "later\r\n";
  }
  WriteBytes(app_.Path("buffer/buf1.log"), "");

  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    auto text = [&](const char* name) {
      return FindWidgetAs<Gtk::TextView>(dialog, name).get_buffer()->get_text();
    };
    EXPECT_EQ(text("block-list-text"), "games\r\n");
    EXPECT_EQ(text("surf-log-text"), log_at_creation);
    EXPECT_TRUE(FindWidgetAs<SlotToggle>(dialog, "slot-47").on());
    EXPECT_FALSE(FindWidgetAs<SlotToggle>(dialog, "slot-46").on());

    // The load enabled Apply; entering the tab disables it.
    Gtk::Widget& apply = *FindWidget(dialog, "addresses-apply-button");
    EXPECT_TRUE(apply.is_sensitive());
    Tabs(dialog).set_current_page(SettingsDialog::kAddresses);
    EXPECT_FALSE(apply.is_sensitive());
  }));
}

TEST_F(SettingsDialogTest, StoppedAddressControlLetsAListedAddressLoad) {
  testing::HttpServer server;
  server.ServePage("/games", "<title>Games</title>");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  ASSERT_TRUE(WaitForHomePage(*window_));
  auto visit = [&] {
    auto& box = FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box");
    box.get_entry()->set_text(server.Url("/games"));
    box.get_entry()->activate();
  };
  auto address_box_text = [&] {
    return FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box")
        .get_entry_text();
  };

  ASSERT_TRUE(OpenSettings(
      [&](Gtk::Window& dialog) { ClickButton(dialog, "stop-addresses-box"); }));
  visit();
  ASSERT_TRUE(
      WaitUntil([&] { return window_->current_page_title() == "Games"; }));
  EXPECT_TRUE(server.WasRequested("/games"));

  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    ClickButton(dialog, "stop-addresses-box");
    EXPECT_FALSE(CheckBox(dialog, "stop-addresses-box").get_active());
  }));
  visit();
  ASSERT_TRUE(WaitUntil([&] { return address_box_text() == "SITE BLOQUED"; }));
}

TEST_F(SettingsDialogTest, StoppingTheTimeControlShowsTheViewAtOnce) {
  std::string blocked;
  for (int slot = 0; slot < 48; ++slot) blocked += "1\r\n";
  WriteBytes(app_.Path("buffer/buf1.log"), blocked);  // the clock's Monday
  window_.reset();
  window_ = Open();
  ASSERT_TRUE(WaitUntil(
      [&] { return window_->time_control().timer().interval() == 60000u; }));
  Gtk::Widget& view = *FindWidget(*window_, "web-view");
  ASSERT_FALSE(view.get_visible());

  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    ClickButton(dialog, "stop-time-box");
    // At once, with the dialog still open.
    EXPECT_TRUE(view.get_visible());
    EXPECT_TRUE(FindWidget(*window_, "address-box")->is_sensitive());
    EXPECT_FALSE(window_->time_control().timer().enabled());
  }));
  ASSERT_TRUE(OpenSettings(
      [&](Gtk::Window& dialog) { ClickButton(dialog, "stop-time-box"); }));
  // Checks resume a whole interval later.
  EXPECT_FALSE(window_->time_control().time_control_stopped());
  EXPECT_TRUE(window_->time_control().timer().enabled());
  EXPECT_TRUE(view.get_visible());
}

// A parent at the settings at bedtime is not interrupted: the checks go on
// hiding the page, but their box waits for the first check after the
// dialog has closed.
TEST_F(SettingsDialogTest, BlockedTimeMessageWaitsUntilTheDialogCloses) {
  std::string blocked;
  for (int slot = 0; slot < 48; ++slot)
    blocked += slot < 24 ? "1\r\n" : "0\r\n";
  WriteBytes(app_.Path("buffer/buf1.log"), blocked);  // the clock's Monday
  window_.reset();
  window_ = Open();
  ASSERT_TRUE(WaitUntil(
      [&] { return window_->time_control().timer().interval() == 60000u; }));
  auto messages = [&] {
    return std::count_if(
        boxes_.asked().begin(), boxes_.asked().end(),
        [](const testing::AskedMessage& asked) {
          return asked.text ==
                 "Blocked Time!\r\nPipkin will run again only at 12 hours.";
        });
  };
  ASSERT_EQ(messages(), 1);
  Gtk::Widget& view = *FindWidget(*window_, "web-view");

  ASSERT_TRUE(OpenSettings([&](Gtk::Window&) {
    window_->time_control().CheckSchedule();
    window_->time_control().CheckSchedule();
    EXPECT_FALSE(view.get_visible());
    EXPECT_EQ(messages(), 1);
  }));
  EXPECT_EQ(messages(), 1);
  window_->time_control().CheckSchedule();
  EXPECT_EQ(messages(), 2);
  EXPECT_FALSE(view.get_visible());
}

// Both ways out of the dialog offer the Time tab's clicks not applied,
// asked over the dialog while it still stands.
TEST_F(SettingsDialogTest, ClosingWithUnappliedTimesAsksToApplyThem) {
  std::string monday = ReadBytes(app_.Path("buffer/buf1.log"));
  bool dialog_stood = false;
  boxes_.on_show = [&] {
    dialog_stood = window_->settings_dialog()->get_visible();
  };
  auto click = [](Gtk::Window& dialog, const char* slot) {
    Tabs(dialog).set_current_page(SettingsDialog::kTime);
    Click(FindWidgetAs<SlotToggle>(dialog, slot));
  };
  boxes_.Answer(MessageAnswer::kNo);
  ASSERT_TRUE(
      OpenSettings([&](Gtk::Window& dialog) { click(dialog, "slot-5"); }));
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kQuestion);
  EXPECT_EQ(boxes_.asked()[0].text, "Apply the changes you made to Monday?");
  EXPECT_TRUE(dialog_stood);
  EXPECT_EQ(ReadBytes(app_.Path("buffer/buf1.log")), monday);

  boxes_.Answer(MessageAnswer::kYes);
  ASSERT_TRUE(OpenSettings(
      [&](Gtk::Window& dialog) {
        click(dialog, "slot-5");
        click(dialog, "slot-6");
      },
      /*close_by_title_bar=*/true));
  ASSERT_EQ(boxes_.asked().size(), 2u);
  EXPECT_TRUE(dialog_stood);
  std::string applied = monday;
  applied[6 * 3] = '1';
  EXPECT_EQ(ReadBytes(app_.Path("buffer/buf1.log")), applied);

  // Nothing is left to apply.
  ASSERT_TRUE(OpenSettings([&](Gtk::Window&) {}));
  EXPECT_EQ(boxes_.asked().size(), 2u);
}

TEST_F(SettingsDialogTest, ColourButtonsSetTheFooterForThisAndLaterRuns) {
  struct Case {
    const char* button;
    Color background;
    Color text;
    const char* accessible_name;
  };
  constexpr Case kCases[] = {
      {"color-button-1", kLightBlue, kWhite, "Light blue footer"},
      {"color-button-0", kBlack, kWhite, "Black footer"},
      {"color-button-2", kPink, kBlack, "Pink footer"}};
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.button);
      Gtk::Widget& button = *FindWidget(dialog, c.button);
      // Each button shows the colour it chooses, and says it.
      EXPECT_STREQ(
          atk_object_get_name(gtk_widget_get_accessible(button.gobj())),
          c.accessible_name);
      EXPECT_EQ(PixelColor(button, button.get_allocated_width() / 2,
                           button.get_allocated_height() / 2),
                c.background);
      ClickButton(dialog, c.button);
      EXPECT_EQ(window_->footer_color(), c.background);
      EXPECT_EQ(TextColor(*FindWidget(*window_, "footer-text")), c.text);
      EXPECT_EQ(settings_.ReadSetting("color", ""),
                std::to_string(c.background));
    }
  }));
  EXPECT_TRUE(boxes_.asked().empty());
  window_.reset();
  std::unique_ptr<BrowserWindow> restarted = Open();
  EXPECT_EQ(PixelColor(*FindWidget(*restarted, "footer"), 3, 3), kPink);
  EXPECT_EQ(TextColor(*FindWidget(*restarted, "footer-text")), kBlack);
}

// Each box lies over the label above it: the label's text must end where
// the box begins, and begin below the box before it.
TEST_F(SettingsDialogTest, PasswordTabLabelsStandWholeAboveTheirBoxes) {
  struct Row {
    const char* label;
    const char* box;
    const char* box_above;
  };
  constexpr Row kRows[] = {
      {"current-password-label", "current-password-box", nullptr},
      {"new-password-label", "new-password-box", "current-password-box"},
      {"again-password-label", "again-password-box", "new-password-box"},
  };
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    Tabs(dialog).set_current_page(SettingsDialog::kPassword);
    // Where the widget stands in the dialog, once it has been placed there.
    auto extent = [&](const char* name) {
      Gtk::Widget& widget = *FindWidget(dialog, name);
      EXPECT_TRUE(WaitUntil(
          [&] { return widget.get_child_visible() && widget.get_mapped(); }));
      int x = 0;
      int y = 0;
      widget.translate_coordinates(dialog, 0, 0, x, y);
      return Gdk::Rectangle(x, y, widget.get_allocated_width(),
                            widget.get_allocated_height());
    };
    for (const Row& row : kRows) {
      SCOPED_TRACE(row.label);
      Gdk::Rectangle label = extent(row.label);
      Gdk::Rectangle box = extent(row.box);
      int text_width = 0;
      int text_height = 0;
      FindWidgetAs<Gtk::Label>(dialog, row.label)
          .get_layout()
          ->get_pixel_size(text_width, text_height);
      EXPECT_GE(label.get_height(), text_height);
      EXPECT_LE(label.get_y() + label.get_height(), box.get_y());
      if (row.box_above) {
        Gdk::Rectangle above = extent(row.box_above);
        EXPECT_GE(label.get_y(), above.get_y() + above.get_height());
      }
    }
  }));
}

// The grants in force, each with what it allows in full (a page's address
// included) and until when: the time alone today, the date beside it on
// another day.
TEST_F(SettingsDialogTest, GeneralTabListsEachGrantWholeWithItsEnd) {
  const std::string page =
      "http://www.example.test/games/puzzles/level-two.htm";
  int64_t now = clock_.unix_seconds();  // Monday 10:15
  const LocalDateTime tomorrow{2026, 12, 22, 9, 0, 0};
  WriteBytes(
      app_.Path("grants.txt"),
      GrantsFileText({SiteGrant("http://games.test/", now, now + 900),
                      PageGrant(page, now, UnixSeconds(tomorrow)),
                      Grant{Grant::Kind::kTime, {}, now, now + 1800},
                      // Over already: not listed.
                      SiteGrant("http://old.test/", now - 900, now - 1)}));
  window_.reset();
  window_ = Open();
  struct Row {
    std::string subject;
    std::string until;
  };
  const Row kRows[] = {
      {"Site games.test", "until 10:30:00"},
      {"Page " + page, "until " + GeneralDateText(tomorrow)},
      {"Surfing time", "until 10:45:00"},
  };
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    Tabs(dialog).set_current_page(SettingsDialog::kGeneral);
    ASSERT_TRUE(WaitUntil([&] { return FindWidget(dialog, "grant-until-2"); }));
    EXPECT_EQ(FindWidget(dialog, "grant-until-3"), nullptr);
    EXPECT_FALSE(FindWidget(dialog, "no-grants")->get_visible());
    for (size_t i = 0; i < std::size(kRows); ++i) {
      SCOPED_TRACE(i);
      std::string n = std::to_string(i);
      auto& subject = FindWidgetAs<Gtk::Label>(dialog, "grant-subject-" + n);
      auto& until = FindWidgetAs<Gtk::Label>(dialog, "grant-until-" + n);
      ASSERT_TRUE(WaitUntil([&] { return subject.get_mapped(); }));
      EXPECT_EQ(subject.get_text(), kRows[i].subject);
      EXPECT_EQ(until.get_text(), kRows[i].until);
      // The whole text has its place.
      for (Gtk::Label* label : {&subject, &until}) {
        int width = 0;
        int height = 0;
        label->get_layout()->get_pixel_size(width, height);
        EXPECT_FALSE(label->get_layout()->is_ellipsized());
        EXPECT_LE(width, label->get_allocated_width());
        EXPECT_GE(label->get_allocated_height(), height);
      }
      EXPECT_TRUE(FindWidget(dialog, "end-grant-" + n)->get_visible());
    }
  }));
}

TEST_F(SettingsDialogTest, AColourThatCannotBeStoredIsToldToTheParent) {
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    // From now on the store cannot be written: its file is a directory.
    std::filesystem::remove(settings_.file_path());
    std::filesystem::create_directories(settings_.file_path());
    ClickButton(dialog, "color-button-2");
  }));
  // The colour holds for this run, and the parent knows it is not kept.
  EXPECT_EQ(window_->footer_color(), kPink);
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
}

// Told on the parent's dialog at each opening, as things stand then; never
// in the child's window. A file that cannot be read says what it is.
TEST_F(SettingsDialogTest, AFamilyFileThatCannotBeReadOrWrittenIsNamed) {
  auto line = [](Gtk::Window& dialog) -> Gtk::Label& {
    return FindWidgetAs<Gtk::Label>(dialog, "family-files-line");
  };
  ASSERT_TRUE(OpenSettings(
      [&](Gtk::Window& dialog) { EXPECT_FALSE(line(dialog).get_visible()); }));

  std::filesystem::remove(app_.Path("pref.txt"));
  std::filesystem::create_directory(app_.Path("pref.txt"));
  std::filesystem::remove(app_.Path("buffer/buf2.log"));
  ASSERT_EQ(mkfifo(app_.Path("buffer/buf2.log").c_str(), 0600), 0);
  // The schedule's directory can be read, but nothing made in it.
  std::filesystem::rename(app_.Path("buffer"), app_.Path("buffer.d"));
  WriteBytes(app_.Path("buffer"), "");
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    Gtk::Label& shown = line(dialog);
    EXPECT_TRUE(shown.get_visible());
    EXPECT_EQ(shown.get_text(),
              "Cannot be saved: buffer, pref.txt (it is a directory)");
    EXPECT_EQ(shown.get_tooltip_text(),
              app_.Path("buffer") + " cannot be written: Not a directory\n" +
                  app_.Path("pref.txt") + " cannot be read: it is a directory");
  }));
  std::filesystem::remove(app_.Path("buffer"));
  std::filesystem::rename(app_.Path("buffer.d"), app_.Path("buffer"));
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    EXPECT_EQ(line(dialog).get_text(),
              "Cannot be saved: pref.txt (it is a directory), buffer/buf2.log "
              "(it is a FIFO)");
    EXPECT_EQ(line(dialog).get_tooltip_text(),
              app_.Path("pref.txt") + " cannot be read: it is a directory\n" +
                  app_.Path("buffer/buf2.log") +
                  " cannot be read: it is a FIFO");
  }));

  // Mended, the next opening says nothing more.
  std::filesystem::remove(app_.Path("pref.txt"));
  std::filesystem::remove(app_.Path("buffer/buf2.log"));
  ASSERT_TRUE(OpenSettings(
      [&](Gtk::Window& dialog) { EXPECT_FALSE(line(dialog).get_visible()); }));
  EXPECT_TRUE(boxes_.asked().empty());
  EXPECT_EQ(FindWidget(*window_, "family-files-line"), nullptr);
}

// A run whose surf log took neither record: the parent learns it at the
// next RC, which comes in the next run, and that run goes on telling it.
TEST_F(SettingsDialogTest, LostSurfLogRecordsAreToldAtTheNextRc) {
  window_.reset();
  std::string log = app_.Path("log.txt");
  std::filesystem::remove(log);
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  window_ = Open();
  window_->Shutdown();
  window_.reset();
  std::filesystem::remove(log);
  WriteBytes(log, "");

  window_ = Open();
  auto shows_both = [&](Gtk::Window& dialog) {
    Gtk::Label& line = FindWidgetAs<Gtk::Label>(dialog, "family-files-line");
    EXPECT_TRUE(line.get_visible());
    EXPECT_EQ(line.get_text(),
              "Cannot be saved: log.txt (2 records were lost)");
    std::string tip = line.get_tooltip_text();
    for (const char* record : {"start-of-run", "end-of-run"}) {
      EXPECT_NE(tip.find(std::string("The ") + record + " record of "),
                std::string::npos)
          << tip;
    }
    EXPECT_NE(tip.find("could not be written to " + log + ": it is a FIFO"),
              std::string::npos)
        << tip;
  };
  ASSERT_TRUE(OpenSettings(shows_both));
  ASSERT_TRUE(OpenSettings(shows_both));
  // The next run has been told nothing new.
  window_.reset();
  window_ = Open();
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    EXPECT_FALSE(
        FindWidgetAs<Gtk::Label>(dialog, "family-files-line").get_visible());
  }));
  EXPECT_TRUE(boxes_.asked().empty());
}

TEST_F(SettingsDialogTest, TheWebViewGoesOnWhileTheDialogIsOpen) {
  testing::HttpServer server;
  server.ServePage("/late", "<title>Late</title>");
  ASSERT_TRUE(WaitForHomePage(*window_));
  ASSERT_TRUE(OpenSettings([&](Gtk::Window&) {
    window_->web_view().Navigate(server.Url("/late"));
    EXPECT_TRUE(
        WaitUntil([&] { return window_->current_page_title() == "Late"; }));
  }));
  EXPECT_EQ(window_->AddressHistory().back(), server.Url("/late"));
}

TEST_F(SettingsDialogTest, TheParentsSwitchesAndWrongPasswordsAreJournaled) {
  DialogScript script;
  script.Then("password-box", EnterPassword("wrong"))
      .Then("password-box", EnterPassword("Secret"))
      .Then("settings-tabs", [&](Gtk::Window& dialog) {
        for (const char* box : {"stop-addresses-box", "stop-time-box"}) {
          CheckBox(dialog, box).set_active(true);
          clock_.Advance(1);
        }
        for (const char* box : {"stop-time-box", "stop-addresses-box"}) {
          CheckBox(dialog, box).set_active(false);
          clock_.Advance(1);
        }
        ClickButton(dialog, "settings-ok");
      });
  ASSERT_TRUE(ClickRemoteControl(script));
  ASSERT_TRUE(journal_.Flush(std::chrono::seconds(10)));
  testing::JournalDump dump = testing::DumpJournal(
      journal_.path(), UnixSeconds({2026, 12, 21, 10, 15, 0}));
  EXPECT_EQ(dump.parental,
            (std::vector<std::string>{
                "+0 wrong-password", "+0 address-control-stopped",
                "+1 time-control-stopped", "+2 time-control-restarted",
                "+3 address-control-restarted"}));
}

// A journal that cannot be opened stops nothing of the browser, and the
// parent is told on the dialog's line.
TEST_F(SettingsDialogTest, AJournalThatCannotBeOpenedIsNamedOnTheDialog) {
  JournalStore::Options options = FamilyJournalOptions(family_files_);
  options.path = app_.Path("pref.txt/activity.sqlite");
  ActivityJournal journal(options, clock_);
  window_ = Open(journal);
  ASSERT_TRUE(WaitForHomePage(*window_));
  ASSERT_TRUE(WaitUntil([&] { return journal.problem().has_value(); }));
  ASSERT_TRUE(OpenSettings([&](Gtk::Window& dialog) {
    auto& line = FindWidgetAs<Gtk::Label>(dialog, "family-files-line");
    EXPECT_TRUE(line.get_visible());
    EXPECT_EQ(line.get_text(), "Cannot be saved: activity.sqlite");
    EXPECT_EQ(
        line.get_tooltip_text(),
        options.path + " cannot be written: unable to open database file");
  }));
  window_.reset();
}

}  // namespace
}  // namespace pipkin
