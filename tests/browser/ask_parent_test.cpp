// "Ask a parent": a parent at the child's side grants a refused page, its
// site or surfing in blocked time, with the parental password; every grant
// ends by itself.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parental/ask_parent_dialog.h"
#include "parental/parental_fixture.h"
#include "support/http_server.h"
#include "surflog/journal_dump.h"

namespace pipkin {
namespace {

using testing::HttpServer;

class AskParentTest : public ParentalTest {
 protected:
  void SetUp() override {
    // The web processes end grants on the system's clock: the program's
    // must agree with it.
    clock_.SetUnixSeconds(g_get_real_time() / G_USEC_PER_SEC);
    StorePassword("Secret");
    ParentalTest::SetUp();
    ASSERT_TRUE(WaitForHomePage(*window_));
  }

  void Reopen() {
    window_.reset();
    window_ = Open();
    ASSERT_TRUE(WaitForHomePage(*window_));
  }

  std::string AddressBoxText() {
    return FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box")
        .get_entry_text();
  }
  void Type(const std::string& text) {
    auto& box = FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box");
    box.get_entry()->set_text(text);
    box.get_entry()->activate();
  }
  bool Refused(const std::string& address) {
    Type(address);
    return WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; });
  }
  bool Loads(const std::string& address) {
    Type(address);
    return WaitUntil([&] {
      return window_->web_view().CurrentAddress() == address &&
             !window_->web_view().IsLoading();
    });
  }

  // Clicks "Ask a parent" with the parent's steps scripted.
  bool Ask(Gtk::Button& button, DialogScript& script) {
    return script.Run([&] { button.clicked(); });
  }
  static DialogScript::Step Choose(const char* what, const char* length) {
    return [what, length](Gtk::Window& dialog) {
      if (what) FindWidgetAs<Gtk::RadioButton>(dialog, what).set_active(true);
      ClickButton(dialog, length);
    };
  }

  // The parent's rows of the journal, in seconds after `base`.
  std::vector<std::string> ParentalRows(int64_t base) {
    EXPECT_TRUE(journal_.Flush(std::chrono::seconds(10)));
    return testing::DumpJournal(journal_.path(), base).parental;
  }
  void WriteMondayBlocked(const std::vector<int>& slots) {
    std::string lines;
    for (int slot = 0; slot < 48; ++slot) {
      bool blocked = std::find(slots.begin(), slots.end(), slot) != slots.end();
      lines += blocked ? "1\r\n" : "0\r\n";
    }
    WriteBytes(app_.Path("buffer/buf1.log"), lines);
  }

  HttpServer server_;
};

// The grant ends on its second for the pages of the site and for what any
// page loads from it: the pages of the zoo, which the list leaves alone,
// show a picture of the games.
TEST_F(AskParentTest, SiteForFifteenMinutesLoadsUntilItsLastSecond) {
  server_.ServePage("/games", "<title>Games</title><img src='/pic.png'>");
  server_.ServePage("/pic.png", "png");
  for (const char* page : {"/games-later", "/games-after"}) {
    server_.ServePage(page, "<title>More games</title>");
  }
  for (const char* picture : {"/games-1.png", "/games-2.png"}) {
    server_.ServePage(picture, "png");
  }
  server_.ServePage("/zoo-1", "<title>Zoo</title><img src='/games-1.png'>");
  server_.ServePage("/zoo-2", "<title>Zoo</title><img src='/games-2.png'>");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  ASSERT_TRUE(Refused(server_.Url("/games")));
  Gtk::Button& ask = window_->ask_parent_button();
  ASSERT_TRUE(WaitUntil([&] { return ask.get_visible(); }));

  DialogScript script;
  script.Then("password-box", EnterPassword("Secret"))
      .Then("ask-this-site", Choose("ask-this-site", "ask-site-15-minutes"));
  ASSERT_TRUE(Ask(ask, script));
  // The refused page loads at once, with what it shows of its site.
  ASSERT_TRUE(WaitUntil([&] {
    return window_->web_view().CurrentAddress() == server_.Url("/games") &&
           server_.WasRequested("/pic.png");
  }));
  EXPECT_FALSE(ask.get_visible());
  EXPECT_EQ(AddressBoxText(), server_.Url("/games"));
  int64_t start = clock_.unix_seconds();
  EXPECT_EQ(ReadBytes(app_.Path("grants.txt")),
            "site\t127.0.0.1\t" + std::to_string(start) + "\t" +
                std::to_string(start + 900) + "\r\n");

  // 14:59 after the grant.
  clock_.Advance(899);
  ASSERT_TRUE(Loads(server_.Url("/games-later")));
  ASSERT_TRUE(Loads(server_.Url("/zoo-1")));
  EXPECT_TRUE(WaitUntil([&] { return server_.WasRequested("/games-1.png"); }));

  // 15:00: the navigation is refused on the clock alone; what pages load
  // is refused from the moment the grant's end is told, as its timer does.
  clock_.Advance(1);
  ASSERT_TRUE(Refused(server_.Url("/games-after")));
  EXPECT_FALSE(server_.WasRequested("/games-after"));
  EXPECT_TRUE(ask.get_visible());
  window_->OnGrantEnd();
  ASSERT_TRUE(Loads(server_.Url("/zoo-2")));
  EXPECT_FALSE(server_.WasRequested("/games-2.png"));
  EXPECT_TRUE(window_->grant_store().grants().empty());
}

TEST_F(AskParentTest, ThisPageLeavesTheSiteRefused) {
  server_.ServePage("/games", "<title>Games</title>");
  server_.ServePage("/games2", "<title>More</title>");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  ASSERT_TRUE(Refused(server_.Url("/games")));
  DialogScript script;
  // "This page" is chosen when the dialog opens.
  script.Then("password-box", EnterPassword("Secret"))
      .Then("ask-this-page", Choose(nullptr, "ask-site-hour"));
  ASSERT_TRUE(Ask(window_->ask_parent_button(), script));
  ASSERT_TRUE(WaitUntil([&] {
    return window_->web_view().CurrentAddress() == server_.Url("/games");
  }));
  ASSERT_TRUE(Refused(server_.Url("/games2")));
  EXPECT_FALSE(server_.WasRequested("/games2"));
  ASSERT_EQ(window_->grant_store().grants().size(), 1u);
  EXPECT_EQ(window_->grant_store().grants()[0].end,
            clock_.unix_seconds() + 3600);
}

TEST_F(AskParentTest, WrongPasswordOrCancelGrantsNothing) {
  server_.ServePage("/games", "<title>Games</title>");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  ASSERT_TRUE(Refused(server_.Url("/games")));
  DialogScript script;
  script.Then("password-box", EnterPassword("secret"))
      .Then("password-box", [](Gtk::Window& dialog) {
        ClickButton(dialog, "password-cancel");
      });
  ASSERT_TRUE(Ask(window_->ask_parent_button(), script));
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].text, "Enter your password again...");
  // Verified, then cancelled: nothing either.
  DialogScript cancelled;
  cancelled.Then("password-box", EnterPassword("Secret"))
      .Then("ask-parent-cancel", [](Gtk::Window& dialog) {
        ClickButton(dialog, "ask-parent-cancel");
      });
  ASSERT_TRUE(Ask(window_->ask_parent_button(), cancelled));
  EXPECT_TRUE(window_->grant_store().grants().empty());
  EXPECT_FALSE(std::filesystem::exists(app_.Path("grants.txt")));
  ASSERT_TRUE(Refused(server_.Url("/games")));
  EXPECT_FALSE(server_.WasRequested("/games"));
}

// Given in an earlier run, in force in this one, until the parent ends it
// on the General tab.
TEST_F(AskParentTest, GrantSurvivesARestartUntilEndNow) {
  server_.ServePage("/games", "<title>Games</title>");
  WriteBytes(app_.Path("nosurf.txt"), "127.0.0.1\r\n");
  int64_t now = clock_.unix_seconds();
  WriteBytes(
      app_.Path("grants.txt"),
      GrantsFileText({SiteGrant(server_.Url("/"), now - 60, now + 600)}));
  Reopen();
  ASSERT_TRUE(Loads(server_.Url("/games")));

  DialogScript script;
  script.Then("password-box", EnterPassword("Secret"))
      .Then("settings-tabs", InSettings([&](Gtk::Window& dialog) {
              ASSERT_TRUE(WaitUntil([&] {
                return FindWidget(dialog, "end-grant-0") != nullptr;
              }));
              ClickButton(dialog, "end-grant-0");
              // The list follows from the main loop.
              EXPECT_TRUE(WaitUntil([&] {
                return FindWidget(dialog, "end-grant-0") == nullptr &&
                       FindWidget(dialog, "no-grants")->get_visible();
              }));
            }));
  ASSERT_TRUE(ClickRemoteControl(script));
  // The page shown is refused at once.
  EXPECT_EQ(AddressBoxText(), "SITE BLOQUED");
  EXPECT_EQ(ReadBytes(app_.Path("grants.txt")), "");
  ASSERT_TRUE(Refused(server_.Url("/games")));
}

// The page open when its grant ends is refused on the second, by the timer
// set for the end, without the child doing anything.
TEST_F(AskParentTest, OpenPageIsCutOffWhenItsGrantEnds) {
  server_.ServePage("/games", "<title>Games</title>");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  int64_t now = clock_.unix_seconds();
  WriteBytes(app_.Path("grants.txt"),
             GrantsFileText({PageGrant(server_.Url("/games"), now, now + 60)}));
  Reopen();
  // The web processes end it on the system's clock, a minute on.
  ASSERT_TRUE(Loads(server_.Url("/games")));
  EXPECT_FALSE(window_->ask_parent_button().get_visible());
  const Timer& timer = window_->grant_end_timer();
  EXPECT_TRUE(timer.enabled());
  EXPECT_GT(timer.interval(), 55000u);
  EXPECT_LE(timer.interval(), 60000u);
  // Its tick, a second early: nothing ends yet.
  clock_.Advance(59);
  window_->OnGrantEnd();
  EXPECT_EQ(AddressBoxText(), server_.Url("/games"));
  EXPECT_EQ(timer.interval(), 1000u);
  clock_.Advance(1);
  window_->OnGrantEnd();
  EXPECT_EQ(AddressBoxText(), "SITE BLOQUED");
  EXPECT_FALSE(timer.enabled());
  EXPECT_TRUE(window_->ask_parent_button().get_visible());
  // Told once, at the moment it ended, however often it is seen ended.
  window_->OnGrantEnd();
  EXPECT_EQ(ParentalRows(now),
            std::vector<std::string>{"+60 grant-ended page " +
                                     server_.Url("/games") + " +0..+60"});
}

// Every ask and every grant goes into the parent's journal: what was asked
// for, whether it was granted, what was allowed until when, and its end.
TEST_F(AskParentTest, AsksAndGrantsAreJournaled) {
  server_.ServePage("/games", "<title>Games</title>");
  WriteBytes(app_.Path("nosurf.txt"), "127.0.0.1\r\n");
  // Behind the system's clock by more than the steps below: the grant
  // given five seconds on has begun for the web processes too, which
  // check it on the system's clock.
  clock_.SetUnixSeconds(clock_.unix_seconds() - 60);
  int64_t now = clock_.unix_seconds();
  // Ended while no run was there: told at the start, at its end.
  WriteBytes(
      app_.Path("grants.txt"),
      GrantsFileText({Grant{Grant::Kind::kTime, {}, now - 90, now - 30}}));
  Reopen();
  ASSERT_TRUE(Refused(server_.Url("/games")));
  DialogScript cancelled;
  cancelled.Then("password-box", EnterPassword("Secret"))
      .Then("ask-parent-cancel", [](Gtk::Window& dialog) {
        ClickButton(dialog, "ask-parent-cancel");
      });
  ASSERT_TRUE(Ask(window_->ask_parent_button(), cancelled));
  clock_.Advance(5);
  DialogScript granted;
  granted.Then("password-box", EnterPassword("Secret"))
      .Then("ask-this-site", Choose("ask-this-site", "ask-site-15-minutes"));
  ASSERT_TRUE(Ask(window_->ask_parent_button(), granted));
  ASSERT_TRUE(WaitUntil([&] {
    return window_->web_view().CurrentAddress() == server_.Url("/games");
  }));
  clock_.Advance(5);
  DialogScript end_now;
  end_now.Then("password-box", EnterPassword("Secret"))
      .Then("settings-tabs", InSettings([&](Gtk::Window& dialog) {
              ASSERT_TRUE(WaitUntil([&] {
                return FindWidget(dialog, "end-grant-0") != nullptr;
              }));
              ClickButton(dialog, "end-grant-0");
            }));
  ASSERT_TRUE(ClickRemoteControl(end_now));
  std::string games = server_.Url("/games");
  EXPECT_EQ(ParentalRows(now),
            (std::vector<std::string>{
                "-30 grant-ended time -90..-30",
                "+0 ask-not-granted page " + games,
                "+5 ask-granted page " + games,
                "+5 grant-given site 127.0.0.1 +5..+905",
                "+10 grant-ended-now site 127.0.0.1 +5..+905",
            }));
}

// The break panel asks for time with its own button: the refusal's one
// gives way to it while the time is blocked, and comes back after.
TEST_F(AskParentTest, RefusalsButtonGivesWayToTheBreakPanel) {
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday
  WriteMondayBlocked({});
  Reopen();
  server_.ServePage("/games", "<title>Games</title>");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  ASSERT_TRUE(Refused(server_.Url("/games")));
  Gtk::Button& ask = window_->ask_parent_button();
  ASSERT_TRUE(ask.get_visible());
  Gtk::Widget& panel = *FindWidget(*window_, "break-panel");

  WriteMondayBlocked({20});
  window_->time_control().CheckSchedule();
  ASSERT_TRUE(panel.get_visible());
  EXPECT_FALSE(ask.get_visible());
  EXPECT_TRUE(FindWidget(*window_, "break-ask-parent")->get_visible());

  WriteMondayBlocked({});
  window_->time_control().CheckSchedule();
  ASSERT_FALSE(panel.get_visible());
  EXPECT_TRUE(ask.get_visible());
}

// Another Pipkin of the same account gives a grant, then ends it: this one
// follows at once, the open page cut off as at the grant's own end.
TEST_F(AskParentTest, GrantGivenOrEndedInAnotherRunHoldsAtOnce) {
  server_.ServePage("/games", "<title>Games</title><img src='/pic.png'>");
  server_.ServePage("/pic.png", "png");
  WriteBytes(app_.Path("nosurf.txt"), "127.0.0.1\r\n");
  ASSERT_TRUE(Refused(server_.Url("/games")));
  LocalFamilyStore other_files{AppDirectory(app_.path().string()),
                               home_.Path("config/Moravik")};
  GrantStore other{other_files};
  other.Load();
  int64_t now = clock_.unix_seconds();
  Grant site = SiteGrant(server_.Url("/"), now, now + 600);
  ASSERT_TRUE(other.Add(site, now));
  ASSERT_TRUE(WaitUntil(
      [&] { return window_->grant_store().grants() == std::vector{site}; }));
  // The web processes have it too: the page's picture comes.
  ASSERT_TRUE(Loads(server_.Url("/games")));
  ASSERT_TRUE(WaitUntil([&] { return server_.WasRequested("/pic.png"); }));
  EXPECT_FALSE(window_->ask_parent_button().get_visible());

  ASSERT_TRUE(other.EndNow(site, now + 1));
  ASSERT_TRUE(WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; }));
  EXPECT_TRUE(window_->grant_store().grants().empty());
  EXPECT_TRUE(window_->ask_parent_button().get_visible());
  ASSERT_TRUE(Refused(server_.Url("/games")));
}

// "Always" is the parent's list: an exception line saved as the Addresses
// tab saves, which the tab then shows.
TEST_F(AskParentTest, AlwaysAddsAnExceptionToTheList) {
  server_.ServePage("/games", "<title>Games</title>");
  server_.ServePage("/games2", "<title>More</title>");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  ASSERT_TRUE(Refused(server_.Url("/games2")));
  ASSERT_TRUE(Refused(server_.Url("/games")));
  DialogScript script;
  script.Then("password-box", EnterPassword("Secret"))
      .Then("ask-this-site", Choose("ask-this-site", "ask-site-always"));
  ASSERT_TRUE(Ask(window_->ask_parent_button(), script));
  ASSERT_TRUE(WaitUntil([&] {
    return window_->web_view().CurrentAddress() == server_.Url("/games");
  }));
  EXPECT_EQ(ReadBytes(app_.Path("nosurf.txt")), "games\r\n@@127.0.0.1\r\n\r\n");
  EXPECT_TRUE(window_->grant_store().grants().empty());
  ASSERT_TRUE(Loads(server_.Url("/games2")));
}

TEST_F(AskParentTest, TimeGrantShowsThePageUntilItsEnd) {
  // Monday 10:00 to 11:30 blocked; it is 10:15.
  clock_.Set({2026, 12, 21, 10, 15, 0});
  WriteMondayBlocked({20, 21, 22});
  Reopen();
  Gtk::Widget& panel = *FindWidget(*window_, "break-panel");
  Gtk::Widget& view = *FindWidget(*window_, "web-view");
  ASSERT_TRUE(WaitUntil([&] { return panel.get_visible(); }));
  EXPECT_FALSE(view.get_visible());
  boxes_ = {};

  DialogScript script;
  script.Then("password-box", EnterPassword("Secret"))
      .Then("ask-time-15-minutes", [](Gtk::Window& dialog) {
        // Time alone is asked for here.
        EXPECT_EQ(FindWidget(dialog, "ask-this-site"), nullptr);
        ClickButton(dialog, "ask-time-15-minutes");
      });
  ASSERT_TRUE(
      Ask(FindWidgetAs<Gtk::Button>(*window_, "break-ask-parent"), script));
  EXPECT_TRUE(view.get_visible());
  EXPECT_FALSE(panel.get_visible());

  clock_.Set({2026, 12, 21, 10, 29, 59});
  window_->time_control().ReachMoment();
  window_->time_control().CheckSchedule();
  EXPECT_TRUE(view.get_visible());
  clock_.Set({2026, 12, 21, 10, 30, 0});
  window_->time_control().ReachMoment();
  EXPECT_FALSE(view.get_visible());
  EXPECT_TRUE(panel.get_visible());
  // The rest of the block lasts until the schedule's check first finds a
  // free half-hour: the minute :30 still belongs to the one before it.
  EXPECT_EQ(window_->time_control().BlockedTimeEnd(),
            UnixSeconds({2026, 12, 21, 11, 31, 0}));
}

// Every choice of the dialog stands whole inside it; the rest of a block
// that does not end within the week cannot be chosen.
TEST_F(AskParentTest, AskDialogShowsEachChoiceWholeAndNoneThatGrantsNothing) {
  const char* kButtons[] = {
      "ask-site-15-minutes", "ask-site-hour",       "ask-site-today",
      "ask-site-always",     "ask-time-15-minutes", "ask-time-30-minutes",
      "ask-time-hour",       "ask-time-rest",       "ask-parent-cancel"};
  {
    AskParentDialog dialog(*window_, "http://www.games.test/play",
                           "www.games.test", true, true);
    dialog.show();
    ASSERT_TRUE(WaitUntil([&] { return dialog.get_mapped(); }));
    for (const char* name : kButtons) {
      SCOPED_TRACE(name);
      Gtk::Widget& button = *FindWidget(dialog, name);
      ASSERT_TRUE(WaitUntil([&] { return button.get_mapped(); }));
      int minimum = 0;
      int natural = 0;
      button.get_preferred_width(minimum, natural);
      Gtk::Allocation place = button.get_allocation();
      EXPECT_GE(place.get_width(), natural);
      int x = -1;
      int y = -1;
      button.translate_coordinates(dialog, 0, 0, x, y);
      EXPECT_LE(x + place.get_width(), dialog.get_allocated_width());
      EXPECT_LE(y + place.get_height(), dialog.get_allocated_height());
      EXPECT_TRUE(button.is_sensitive());
    }
  }

  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday
  for (int day = 1; day <= 7; ++day) {
    std::string lines;
    for (int slot = 0; slot < 48; ++slot) lines += "1\r\n";
    WriteBytes(app_.Path("buffer/buf" + std::to_string(day) + ".log"), lines);
  }
  Reopen();
  ASSERT_TRUE(WaitUntil(
      [&] { return FindWidget(*window_, "break-panel")->get_visible(); }));
  DialogScript script;
  script.Then("password-box", EnterPassword("Secret"))
      .Then("ask-time-rest", [](Gtk::Window& dialog) {
        EXPECT_FALSE(FindWidget(dialog, "ask-time-rest")->is_sensitive());
        EXPECT_TRUE(FindWidget(dialog, "ask-time-hour")->is_sensitive());
        ClickButton(dialog, "ask-parent-cancel");
      });
  ASSERT_TRUE(
      Ask(FindWidgetAs<Gtk::Button>(*window_, "break-ask-parent"), script));
}

TEST(GrantEndTest, EachLengthEndsWhereItSays) {
  using Length = AskParentChoice::Length;
  int64_t now = UnixSeconds({2026, 12, 21, 10, 15, 7});
  EXPECT_EQ(GrantEnd(Length::k15Minutes, now, std::nullopt), now + 900);
  EXPECT_EQ(GrantEnd(Length::k30Minutes, now, std::nullopt), now + 1800);
  EXPECT_EQ(GrantEnd(Length::kHour, now, std::nullopt), now + 3600);
  EXPECT_EQ(GrantEnd(Length::kToday, now, std::nullopt),
            UnixSeconds({2026, 12, 22, 0, 0, 0}));
  EXPECT_EQ(GrantEnd(Length::kRestOfBlock, now, now + 100), now + 100);
  EXPECT_EQ(GrantEnd(Length::kRestOfBlock, now, std::nullopt), std::nullopt);
  EXPECT_EQ(GrantEnd(Length::kAlways, now, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace pipkin
