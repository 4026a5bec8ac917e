// The time control on its own, and in the real browser window that follows
// its verdicts.
#include "timecontrol/time_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_window_fixture.h"
#include "support/http_server.h"

namespace pipkin {
namespace {

using namespace std::chrono_literals;

class TimeControlTest : public BrowserWindowTest {
 protected:
  // Monday's file with the given slots blocked.
  void BlockMonday(int first, int last) {
    std::string lines;
    for (int slot = 0; slot < 48; ++slot) {
      lines += (slot >= first && slot <= last) ? "1\r\n" : "0\r\n";
    }
    WriteBytes(app_.Path("buffer/buf1.log"), lines);
  }
  bool ViewShown(BrowserWindow& window) {
    return FindWidget(window, "web-view")->get_visible();
  }
  bool BoxEnabled(BrowserWindow& window) {
    return FindWidget(window, "address-box")->is_sensitive();
  }
  // The first check runs as soon as the window is up.
  bool WaitForFirstCheck(BrowserWindow& window) {
    return WaitUntil(
        [&] { return window.time_control().timer().interval() == 60000u; });
  }
};

TEST_F(TimeControlTest, BlockedCheckHidesViewAndTellsWhenSurfingResumes) {
  BlockMonday(20, 23);
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday, slot 20
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  EXPECT_FALSE(ViewShown(*window));
  EXPECT_FALSE(BoxEnabled(*window));
  EXPECT_TRUE(webkit_web_view_get_is_muted(window->web_view().engine_view()));
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kPlain);
  EXPECT_EQ(boxes_.asked()[0].title, "Pipkin");
  EXPECT_EQ(boxes_.asked()[0].text,
            "Blocked Time!\r\nPipkin will run again only at 12 hours.");
  // Everything else stays usable during blocked time.
  EXPECT_TRUE(FindWidget(*window, "remote-control-button")->is_sensitive());
  EXPECT_TRUE(FindWidget(*window, "power-button")->is_sensitive());

  // Still blocked a minute later: the message comes again.
  window->time_control().CheckSchedule();
  EXPECT_EQ(boxes_.asked().size(), 2u);

  // At the free half-hour the next check shows the view again.
  clock_.Set({2026, 12, 21, 12, 0, 0});
  window->time_control().CheckSchedule();
  EXPECT_TRUE(ViewShown(*window));
  EXPECT_TRUE(BoxEnabled(*window));
  EXPECT_FALSE(webkit_web_view_get_is_muted(window->web_view().engine_view()));
  EXPECT_EQ(boxes_.asked().size(), 2u);
}

// Nothing says which half-hours of today are free: none is, and the child
// is told which file stands in the way.
TEST_F(TimeControlTest, TodaysFileThatCannotBeReadBlocksTheWholeDay) {
  std::string path = app_.Path("buffer/buf1.log");
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  EXPECT_FALSE(ViewShown(*window));
  EXPECT_FALSE(BoxEnabled(*window));
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].text, "Blocked Time!\r\nToday's schedule " +
                                        path +
                                        " cannot be read (it is a FIFO).\r\n"
                                        "Ask a parent.");

  // Mended, the next check goes by what it says.
  std::filesystem::remove(path);
  BlockMonday(0, 0);
  window->time_control().CheckSchedule();
  EXPECT_TRUE(ViewShown(*window));
  EXPECT_EQ(boxes_.asked().size(), 1u);
}

TEST_F(TimeControlTest, ScheduleIsReadAfreshAtEveryCheck) {
  clock_.Set({2026, 12, 21, 10, 15, 0});
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  EXPECT_TRUE(ViewShown(*window));
  BlockMonday(0, 47);
  window->time_control().CheckSchedule();
  EXPECT_FALSE(ViewShown(*window));
  // The whole rest of the day is blocked: nothing to announce.
  EXPECT_TRUE(boxes_.asked().empty());
}

TEST_F(TimeControlTest, MidnightReadsTheNextDaysFile) {
  // Sunday blocked all day, Monday free.
  std::string blocked;
  for (int slot = 0; slot < 48; ++slot) blocked += "1\r\n";
  WriteBytes(app_.Path("buffer/buf7.log"), blocked);
  clock_.Set({2026, 12, 27, 23, 59, 0});
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  EXPECT_FALSE(ViewShown(*window));
  clock_.Set({2026, 12, 28, 0, 0, 0});
  window->time_control().CheckSchedule();
  EXPECT_TRUE(ViewShown(*window));
}

TEST_F(TimeControlTest, StoppingShowsViewAtOnceAndResumingWaitsAnInterval) {
  BlockMonday(0, 47);
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  ASSERT_FALSE(ViewShown(*window));

  window->time_control().SetTimeControlStopped(true);
  EXPECT_TRUE(ViewShown(*window));
  EXPECT_TRUE(BoxEnabled(*window));
  EXPECT_FALSE(window->time_control().timer().enabled());

  window->time_control().SetTimeControlStopped(false);
  // Nothing else happens now: the next check is a whole interval away.
  EXPECT_TRUE(ViewShown(*window));
  EXPECT_TRUE(window->time_control().timer().enabled());
  EXPECT_EQ(window->time_control().timer().interval(), 60000u);
}

TEST_F(TimeControlTest, NoCheckStartsWhileAMessageIsOpen) {
  BlockMonday(20, 23);
  int checks_during_message = 0;
  bool timer_ran_during_message = false;
  clock_.on_now = [&] { ++checks_during_message; };
  bool message_open = false;
  boxes_.on_show = [&] {
    // A check that came anyway shows its message inside this one: answered
    // at once, it is counted all the same.
    if (message_open) return;
    message_open = true;
    int before = checks_during_message;
    // A real box runs the main loop until it is closed. Run it here too,
    // until a timeout of the test's own, due well after the 1 ms start
    // interval, has run: GLib runs a timer that is due by then before it or
    // in the same pass, however late the loop gets to run on a busy machine.
    bool later_timeout_ran = false;
    sigc::connection later = Glib::signal_timeout().connect(
        [&] {
          later_timeout_ran = true;
          return false;
        },
        20);
    ASSERT_TRUE(WaitUntil([&] { return later_timeout_ran; }));
    later.disconnect();
    timer_ran_during_message = checks_during_message != before;
    message_open = false;
  };
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  EXPECT_FALSE(timer_ran_during_message);
  EXPECT_EQ(boxes_.asked().size(), 1u);
}

// The child's window during blocked time: nothing of the page runs, loads
// or speaks through the caption, and no control loads a page into the
// hidden view; when the time is free the page of that moment comes back.
TEST_F(TimeControlTest, BlockedTimeStopsThePageAndTheButtonsLoadNothing) {
  testing::HttpServer server;
  // Its title changes and it asks the server for "/ping", one request at a
  // time, every few milliseconds.
  server.ServePage(
      "/tick",
      "<title>TICK 0</title><script>let n = 0;"
      " setInterval(() => document.title = 'TICK ' + ++n, 10);"
      " let ping = () => fetch('/ping').then(() => setTimeout(ping, 10));"
      " ping();</script>");
  server.ServePage("/ping", "");
  server.ServePage("/other", "<title>Other</title>");
  std::string tick = server.Url("/tick");
  WriteBytes(app_.Path("pref.txt"),
             "Other\r\n" + server.Url("/other") + "\r\n");
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday, slot 20
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  ASSERT_TRUE(WaitForHomePage(*window));
  auto caption_ticks = [&] {
    std::string caption = window->get_title();
    return caption.rfind("TICK ", 0) == 0 &&
           caption.ends_with(" - Moravik Pipkin");
  };
  window->web_view().Navigate(tick);
  ASSERT_TRUE(WaitUntil(caption_ticks));
  std::vector<std::string> history = window->AddressHistory();

  BlockMonday(20, 23);
  window->time_control().CheckSchedule();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(window->get_title(), " Moravik Pipkin");
  int navigations = 0;
  window->web_view().signal_before_navigation().connect(
      [&](const NavigationRequest&) { ++navigations; });
  // The one request the page may have had under way still arrives.
  size_t requests = server.requests().size() + 1;

  for (const char* button : {"home-button", "back-button", "stop-button"}) {
    Click(*FindWidget(*window, button));
  }
  EXPECT_TRUE(WhileShown(*FindWidget(*window, "favorites-button"), " Favorites",
                         [&](Gtk::Window& dialog) {
                           auto& names =
                               FindWidgetAs<Gtk::ListBox>(dialog, "names-list");
                           Click(*names.get_row_at_index(0));
                           Click(*FindWidget(dialog, "open-button"));
                         }));
  // Another check a minute on, as the timer makes it.
  window->time_control().CheckSchedule();
  EXPECT_FALSE(WaitUntil(
      [&] {
        return window->get_title() != " Moravik Pipkin" || navigations > 0 ||
               server.requests().size() > requests;
      },
      1s));
  EXPECT_FALSE(server.WasRequested("/other"));
  // Back was not refused for want of a page: it keeps its state.
  EXPECT_TRUE(FindWidget(*window, "back-button")->is_sensitive());

  clock_.Set({2026, 12, 21, 12, 0, 0});
  window->time_control().CheckSchedule();
  ASSERT_TRUE(WaitUntil(caption_ticks));
  EXPECT_EQ(
      std::count(server.requests().begin(), server.requests().end(), "/tick"),
      2);
  EXPECT_EQ(window->web_view().CurrentAddress(), tick);
  EXPECT_EQ(window->AddressHistory(), history);
  EXPECT_FALSE(server.WasRequested("/other"));
}

// Without a window: what the control says, in order, at each check.
class TimeControlAloneTest : public ::testing::Test {
 protected:
  TimeControlAloneTest() { testing::LayOutAppDirectory(app_.path()); }

  void Record(TimeControl& control) {
    control.signal_verdict().connect([this](TimeVerdict verdict) {
      said_.push_back(verdict == TimeVerdict::kShow ? "show" : "hide");
    });
    control.signal_message().connect(
        [this](const std::string& text) { said_.push_back(text); });
  }

  TempDir app_;
  testing::FakeClock clock_;
  std::vector<std::string> said_;
};

TEST_F(TimeControlAloneTest, VerdictsFollowTheScheduleAndTheStoppedFlag) {
  std::string lines;
  for (int slot = 0; slot < 48; ++slot) lines += slot == 24 ? "0\r\n" : "1\r\n";
  WriteBytes(app_.Path("buffer/buf1.log"), lines);
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday, slot 20
  TimeControl control(AppDirectory(app_.path().string()), clock_);
  Record(control);
  // The first check comes from the timer, as soon as the loop runs.
  ASSERT_TRUE(WaitUntil([&] { return control.timer().interval() == 60000u; }));
  EXPECT_EQ(
      said_,
      (std::vector<std::string>{
          "hide", "Blocked Time!\r\nPipkin will run again only at 12 hours."}));

  clock_.Set({2026, 12, 21, 12, 0, 0});  // slot 24, free
  control.CheckSchedule();
  EXPECT_EQ(said_.back(), "show");

  said_.clear();
  control.SetTimeControlStopped(true);
  control.SetTimeControlStopped(true);
  EXPECT_EQ(said_, std::vector<std::string>{"show"});
  EXPECT_FALSE(control.timer().enabled());
  control.SetTimeControlStopped(false);
  EXPECT_EQ(said_.size(), 1u);
  EXPECT_TRUE(control.timer().enabled());
  EXPECT_EQ(control.timer().interval(), 60000u);
}

}  // namespace
}  // namespace pipkin
