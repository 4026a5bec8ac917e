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
#include "storage/local_family_store.h"
#include "support/http_server.h"
#include "support/time_zone.h"
#include "timecontrol/time_notices.h"

namespace pipkin {
namespace {

using namespace std::chrono_literals;
using testing::Utc;

class TimeControlTest : public BrowserWindowTest {
 protected:
  // The day's file with the given slots blocked.
  void BlockDay(int day_number, int first, int last) {
    std::string lines;
    for (int slot = 0; slot < 48; ++slot) {
      lines += (slot >= first && slot <= last) ? "1\r\n" : "0\r\n";
    }
    WriteBytes(app_.Path("buffer/buf" + std::to_string(day_number) + ".log"),
               lines);
  }
  void BlockMonday(int first, int last) { BlockDay(1, first, last); }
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

// A notice is left open while the program goes on, as long as the child
// likes: the first check does not wait for it (its 1 ms start interval
// would check again and again), and the checks of the minutes meanwhile
// keep the page hidden without stacking another notice over it. Once it
// is closed, the next blocked check tells again.
TEST_F(TimeControlTest, ChecksWhileTheNoticeIsOpenOpenNoOther) {
  BlockMonday(20, 23);
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday, slot 20
  boxes_.HoldOpen(true);
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  EXPECT_EQ(boxes_.held(), 1u);
  EXPECT_EQ(boxes_.asked().size(), 1u);

  window->time_control().CheckSchedule();
  window->time_control().CheckSchedule();
  EXPECT_FALSE(ViewShown(*window));
  EXPECT_EQ(boxes_.asked().size(), 1u);

  ASSERT_TRUE(boxes_.AnswerHeld());
  window->time_control().CheckSchedule();
  EXPECT_EQ(boxes_.asked().size(), 2u);
  // The free time shows the page, the notice still open or not.
  clock_.Set({2026, 12, 21, 12, 0, 0});
  window->time_control().CheckSchedule();
  EXPECT_TRUE(ViewShown(*window));
  // Closed after the window, the notice reaches nothing of it.
  window.reset();
  EXPECT_TRUE(boxes_.AnswerHeld());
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

// Blocked slots of one day, first to last.
struct Blocked {
  int day_number;
  int first;
  int last;
};

// Whether the widget is on screen with its place given.
bool LaidOut(Gtk::Widget& widget) {
  return WaitUntil(
      [&] { return widget.get_mapped() && widget.get_allocated_width() > 1; });
}

// Where a widget lies in the window, in the window's pixels.
Gdk::Rectangle PlaceIn(Gtk::Widget& widget, Gtk::Window& window) {
  int x = -1;
  int y = -1;
  widget.translate_coordinates(window, 0, 0, x, y);
  return Gdk::Rectangle(x, y, widget.get_allocated_width(),
                        widget.get_allocated_height());
}

// The warnings stand over the bottom of the page, clear of the controls,
// and leave the focus where the child has it; the last minute is counted
// down. When the time is blocked, the page's place says when it is free.
TEST_F(TimeControlTest, BannerWarnsOverThePageAndThePanelTakesItsPlace) {
  BlockMonday(37, 37);
  clock_.Set({2026, 12, 21, 18, 26, 0});  // a Monday, 5 minutes before 18:31
  std::unique_ptr<BrowserWindow> window = Open();
  testing::GiveKeyboardFocus(*window);
  Gtk::Entry& entry =
      *FindWidgetAs<Gtk::ComboBoxText>(*window, "address-box").get_entry();
  entry.grab_focus();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  Gtk::Widget& banner = *FindWidget(*window, "time-banner");
  ASSERT_TRUE(LaidOut(banner));
  EXPECT_EQ(FindWidgetAs<Gtk::Label>(*window, "time-banner-text").get_text(),
            "Pipkin stops at 18:30. 5 minutes left.");
  EXPECT_FALSE(FindWidget(*window, "time-countdown")->get_visible());
  EXPECT_TRUE(entry.has_focus());
  EXPECT_FALSE(banner.get_can_focus());

  Gdk::Rectangle page = PlaceIn(*FindWidget(*window, "web-view"), *window);
  Gdk::Rectangle strip = PlaceIn(banner, *window);
  EXPECT_EQ(strip.get_x(), page.get_x());
  EXPECT_EQ(strip.get_width(), page.get_width());
  EXPECT_EQ(strip.get_y() + strip.get_height(),
            page.get_y() + page.get_height());
  EXPECT_GT(strip.get_y(), page.get_y());
  for (const char* control : {"address-box", "power-button", "left-speaker"}) {
    EXPECT_LE(strip.get_y() + strip.get_height(),
              PlaceIn(*FindWidget(*window, control), *window).get_y())
        << control;
  }

  clock_.Set({2026, 12, 21, 18, 30, 10});
  window->time_control().ReachMoment();
  Gtk::Label& countdown = FindWidgetAs<Gtk::Label>(*window, "time-countdown");
  EXPECT_TRUE(countdown.get_visible());
  EXPECT_EQ(countdown.get_text(), "50");
  EXPECT_EQ(FindWidgetAs<Gtk::Label>(*window, "time-banner-text").get_text(),
            "Pipkin stops at 18:30. 1 minute left.");
  EXPECT_TRUE(entry.has_focus());

  clock_.Set({2026, 12, 21, 18, 31, 0});
  window->time_control().ReachMoment();
  EXPECT_FALSE(ViewShown(*window));
  EXPECT_FALSE(banner.get_visible());
  Gtk::Widget& panel = *FindWidget(*window, "break-panel");
  ASSERT_TRUE(LaidOut(panel));
  EXPECT_EQ(FindWidgetAs<Gtk::Label>(*window, "break-panel-text").get_text(),
            "Time for a break. Pipkin runs again at 19:00.");
  Gdk::Rectangle place = PlaceIn(panel, *window);
  EXPECT_EQ(place.get_x(), page.get_x());
  EXPECT_EQ(place.get_y(), page.get_y());
  EXPECT_EQ(place.get_width(), page.get_width());
  EXPECT_EQ(place.get_height(), page.get_height());
  // Not the footer's black: the panel's own colour fills the place.
  EXPECT_NE(PixelColor(panel, 5, 5), window->footer_color());

  clock_.Set({2026, 12, 21, 19, 0, 0});
  window->time_control().ReachMoment();
  EXPECT_TRUE(ViewShown(*window));
  EXPECT_FALSE(panel.get_visible());
}

// The rest of the day blocked: no message box, as ever, but no black
// window either. Stopping the control takes the panel away at once.
TEST_F(TimeControlTest, RestOfTheDayBlockedShowsThePanelWithoutABox) {
  BlockDay(1, 40, 47);
  BlockDay(2, 0, 13);
  clock_.Set({2026, 12, 21, 21, 15, 0});  // a Monday
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForFirstCheck(*window));
  EXPECT_TRUE(boxes_.asked().empty());
  Gtk::Widget& panel = *FindWidget(*window, "break-panel");
  EXPECT_TRUE(panel.get_visible());
  EXPECT_EQ(FindWidgetAs<Gtk::Label>(*window, "break-panel-text").get_text(),
            "Time for a break. Pipkin runs again tomorrow at 07:00.");
  window->time_control().SetTimeControlStopped(true);
  EXPECT_FALSE(panel.get_visible());
  EXPECT_TRUE(ViewShown(*window));
}

// A parent who switched a control off for a moment sees it in the footer
// until it is on again.
TEST_F(TimeControlTest, StoppedControlsAreSaidInTheFooter) {
  std::unique_ptr<BrowserWindow> window = Open();
  Gtk::Label& address_off =
      FindWidgetAs<Gtk::Label>(*window, "address-control-off");
  Gtk::Label& time_off = FindWidgetAs<Gtk::Label>(*window, "time-control-off");
  EXPECT_EQ(address_off.get_text(), "Address control off");
  EXPECT_EQ(time_off.get_text(), "Time control off");
  EXPECT_FALSE(address_off.get_visible());
  EXPECT_FALSE(time_off.get_visible());

  window->address_control().SetAddressControlStopped(true);
  EXPECT_TRUE(address_off.get_visible());
  EXPECT_FALSE(time_off.get_visible());
  window->time_control().SetTimeControlStopped(true);
  EXPECT_TRUE(time_off.get_visible());
  ASSERT_TRUE(LaidOut(time_off));
  ASSERT_TRUE(LaidOut(address_off));
  // In the footer's line, in its text colour, beside the status text.
  Gdk::Rectangle status = PlaceIn(*FindWidget(*window, "footer-text"), *window);
  Gdk::Rectangle note = PlaceIn(address_off, *window);
  EXPECT_EQ(note.get_y(), status.get_y());
  EXPECT_GE(note.get_x(), status.get_x() + status.get_width());
  EXPECT_EQ(TextColor(time_off), window->footer_text_color());

  window->address_control().SetAddressControlStopped(false);
  window->time_control().SetTimeControlStopped(false);
  EXPECT_FALSE(address_off.get_visible());
  EXPECT_FALSE(time_off.get_visible());
}

// Without a window: what the control says, in order, at each check. Its
// clock stands in Berlin, whose clocks jump twice a year.
class TimeControlAloneTest : public ::testing::Test {
 protected:
  TimeControlAloneTest() { testing::LayOutAppDirectory(app_.path()); }

  // Every day file, free but for the given slots.
  void WriteWeek(std::initializer_list<Blocked> blocked) {
    for (int day = 1; day <= 7; ++day) {
      std::string lines;
      for (int slot = 0; slot < 48; ++slot) {
        bool on = std::any_of(blocked.begin(), blocked.end(), [&](auto& b) {
          return b.day_number == day && slot >= b.first && slot <= b.last;
        });
        lines += on ? "1\r\n" : "0\r\n";
      }
      WriteBytes(app_.Path("buffer/buf" + std::to_string(day) + ".log"), lines);
    }
  }

  std::unique_ptr<TimeControl> Make() {
    auto control = std::make_unique<TimeControl>(TimeControlServices{
        family_files_, clock_, [this] { return parent_at_dialog_; },
        [this](int64_t now) -> std::optional<int64_t> {
          if (granted_until_ && now < *granted_until_) return granted_until_;
          return std::nullopt;
        }});
    Record(*control);
    return control;
  }

  void Record(TimeControl& control) {
    control.signal_verdict().connect([this](TimeVerdict verdict) {
      said_.push_back(verdict == TimeVerdict::kShow ? "show" : "hide");
    });
    control.signal_message().connect(
        [this](const std::string& text) { said_.push_back(text); });
    control.signal_break().connect(
        [this](const std::string& text) { breaks_.push_back(text); });
  }

  // Runs the control as its one-shot timer would, the clock moved on to
  // each moment the timer is set for, until a check hides the page. What
  // the child saw, each line led by the seconds from `block`: the banner's
  // text and countdown, "none" when it went, "hide" at the hiding check.
  std::vector<std::string> RunToBlock(TimeControl& control, int64_t block) {
    std::vector<std::string> seen;
    auto at = [&] { return std::to_string(clock_.unix_seconds() - block); };
    sigc::connection banners = control.signal_banner().connect(
        [&](const std::optional<TimeBanner>& banner) {
          std::string what = banner ? banner->text : "none";
          if (banner && banner->seconds_left) {
            what += " (" + std::to_string(*banner->seconds_left) + ")";
          }
          seen.push_back(at() + " " + what);
        });
    sigc::connection verdicts =
        control.signal_verdict().connect([&](TimeVerdict verdict) {
          if (verdict == TimeVerdict::kHide) seen.push_back(at() + " hide");
        });
    control.CheckSchedule();
    for (int step = 0; step < 200 && control.moment_timer().enabled() &&
                       (seen.empty() || !seen.back().ends_with(" hide"));
         ++step) {
      unsigned wait = control.moment_timer().interval();
      EXPECT_EQ(wait % 1000, 0u);
      clock_.Advance(wait / 1000);
      control.ReachMoment();
    }
    banners.disconnect();
    verdicts.disconnect();
    return seen;
  }

  // What RunToBlock sees of the warnings before a stop at `stops_at`,
  // each at its very second.
  static std::vector<std::string> WarningsUntilHidden(
      const std::string& stops_at) {
    std::string stops = "Pipkin stops at " + stops_at + ". ";
    std::vector<std::string> seen = {
        "-900 " + stops + "15 minutes left.", "-870 none",
        "-300 " + stops + "5 minutes left.", "-270 none"};
    for (int left = 60; left >= 1; --left) {
      seen.push_back(std::to_string(-left) + " " + stops + "1 minute left. (" +
                     std::to_string(left) + ")");
    }
    seen.push_back("0 none");
    seen.push_back("0 hide");
    return seen;
  }

  testing::ScopedTimeZone berlin_;
  TempDir app_;
  LocalFamilyStore family_files_{AppDirectory(app_.path().string())};
  testing::FakeClock clock_;
  bool parent_at_dialog_ = false;
  // The end of the parent's grant of time, none when there is none.
  std::optional<int64_t> granted_until_;
  std::vector<std::string> said_;
  std::vector<std::string> breaks_;
};

TEST_F(TimeControlAloneTest, VerdictsFollowTheScheduleAndTheStoppedFlag) {
  std::string lines;
  for (int slot = 0; slot < 48; ++slot) lines += slot == 24 ? "0\r\n" : "1\r\n";
  WriteBytes(app_.Path("buffer/buf1.log"), lines);
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday, slot 20
  std::unique_ptr<TimeControl> made = Make();
  TimeControl& control = *made;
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

// The banner comes at exactly 15, 5 and 1 minute before blocked time,
// counts the last minute down second by second, and the check comes at the
// very moment the block begins: on an evening, across midnight, and on the
// nights Berlin's clocks go forward and back (the schedule is local time,
// the minutes are real).
TEST_F(TimeControlAloneTest, WarningsComeAtExactlyTheirMoments) {
  struct Case {
    const char* name;
    int64_t start;
    Blocked blocked;
    int64_t block;
    const char* stops_at;
  };
  const Case kCases[] = {
      // 2026-12-21, a Monday; UTC+1. The half-hour from 18:30 begins at
      // 18:31, minute 30 still counting to the first half.
      {"an evening",
       Utc(2026, 12, 21, 17, 0),
       {1, 37, 37},
       Utc(2026, 12, 21, 17, 31),
       "18:30"},
      {"across midnight",
       Utc(2026, 12, 21, 22, 30),
       {2, 0, 3},
       Utc(2026, 12, 21, 23, 0),
       "00:00"},
      // 2026-03-29: from 2:00 it is 3:00. The warnings come at 1:45, 1:55
      // and 1:59, a quarter of an hour of real time before.
      {"clocks going forward",
       Utc(2026, 3, 29, 0, 0),
       {7, 6, 6},
       Utc(2026, 3, 29, 1, 0),
       "03:00"},
      // 2026-10-25: from 3:00 it is 2:00 again. Nothing is said at the first
      // 2:45; the warnings come in the second pass of the hour.
      {"clocks going back",
       Utc(2026, 10, 25, 0, 10),
       {7, 6, 6},
       Utc(2026, 10, 25, 2, 0),
       "03:00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteWeek({c.blocked});
    clock_.SetUnixSeconds(c.start);
    std::unique_ptr<TimeControl> control = Make();
    EXPECT_EQ(RunToBlock(*control, c.block), WarningsUntilHidden(c.stops_at));
  }
}

// A parent's grant of time in blocked time ends as blocked time begins:
// warned of at 15, 5 and 1 minute before, by its own minute. One that
// outlasts the blocked time ends in free time, and nothing is said.
TEST_F(TimeControlAloneTest, TimeGrantsEndIsWarnedOfAsBlockedTimeIs) {
  WriteWeek({{1, 20, 23}});  // a Monday, 10:00 to 12:00
  clock_.SetUnixSeconds(Utc(2026, 12, 21, 9, 10, 7));
  granted_until_ = Utc(2026, 12, 21, 9, 25, 7);
  std::unique_ptr<TimeControl> control = Make();
  EXPECT_EQ(RunToBlock(*control, *granted_until_),
            WarningsUntilHidden("10:25"));
  EXPECT_EQ(said_.front(), "show");

  WriteWeek({{1, 20, 20}});  // 10:00 to 10:30, free from 10:31
  clock_.SetUnixSeconds(Utc(2026, 12, 21, 9, 10, 0));
  granted_until_ = Utc(2026, 12, 21, 9, 40, 0);
  said_.clear();
  control = Make();
  control->CheckSchedule();
  EXPECT_EQ(said_, std::vector<std::string>{"show"});
  EXPECT_FALSE(control->banner());
  for (int minute : {25, 29, 30}) {
    clock_.SetUnixSeconds(Utc(2026, 12, 21, 9, minute, 30));
    control->ReachMoment();
    EXPECT_FALSE(control->banner()) << minute;
  }
  clock_.SetUnixSeconds(Utc(2026, 12, 21, 9, 31, 0));
  control->CheckSchedule();
  EXPECT_FALSE(control->banner());
  EXPECT_EQ(said_.back(), "show");
}

TEST_F(TimeControlAloneTest, NoWarningWhileTheNextHalfHourIsFree) {
  clock_.Set({2026, 12, 21, 18, 0, 0});  // a Monday
  // The half-hour from 18:30 is free; the block begins at 19:00.
  WriteWeek({{1, 38, 40}});
  std::unique_ptr<TimeControl> control = Make();
  control->CheckSchedule();
  EXPECT_FALSE(control->banner());
  ASSERT_TRUE(control->moment_timer().enabled());
  EXPECT_EQ(control->moment_timer().interval(), 45u * 60 * 1000);
  // A check a quarter of an hour before 18:30 says nothing either.
  clock_.Set({2026, 12, 21, 18, 16, 0});
  control->CheckSchedule();
  EXPECT_FALSE(control->banner());

  // Nothing blocked for a day: nothing to wait for.
  WriteWeek({{3, 0, 47}});
  control->CheckSchedule();
  EXPECT_FALSE(control->banner());
  EXPECT_FALSE(control->moment_timer().enabled());
}

// During blocked time the page's place says when the page comes back, and
// a check comes at that very moment rather than up to a minute later.
TEST_F(TimeControlAloneTest, BlockedTimeEndsAtItsMomentAndSaysWhen) {
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday, slot 20
  WriteWeek({{1, 20, 23}});
  std::unique_ptr<TimeControl> control = Make();
  control->CheckSchedule();
  EXPECT_EQ(said_, (std::vector<std::string>{
                       "hide",
                       "Blocked Time!\r\nPipkin will run again only at 12 "
                       "hours."}));
  EXPECT_EQ(breaks_, std::vector<std::string>{
                         "Time for a break. Pipkin runs again at 12:00."});
  ASSERT_TRUE(control->moment_timer().enabled());
  EXPECT_EQ(control->moment_timer().interval(), 105u * 60 * 1000);
  clock_.Advance(105 * 60);
  control->ReachMoment();
  EXPECT_EQ(said_.back(), "show");
}

// What the page's place says in blocked time, from the week's files as the
// check reads them, and the check set for the very moment it says: later
// today, a block to midnight, one past midnight into a free morning, a
// weekend into Monday, the same weekday a week on, and no free half-hour
// at all; on the nights the clocks jump, the free time is the clock's.
TEST_F(TimeControlAloneTest, BreakPanelSaysWhenPipkinRunsAgain) {
  const std::initializer_list<Blocked> kAllWeek = {
      {1, 0, 47}, {2, 0, 47}, {3, 0, 47}, {4, 0, 47},
      {5, 0, 47}, {6, 0, 47}, {7, 0, 47}};
  struct Case {
    const char* name;
    int64_t now;
    std::initializer_list<Blocked> week;
    const char* text;
    std::optional<int64_t> free_at;
  };
  // 2026-12-21 is a Monday, 2026-12-25 a Friday; Berlin is UTC+1 then.
  const Case kCases[] = {
      {"later today",
       Utc(2026, 12, 21, 17, 40),
       {{1, 37, 38}},
       "Time for a break. Pipkin runs again at 19:30.",
       Utc(2026, 12, 21, 18, 31)},
      {"to midnight",
       Utc(2026, 12, 21, 20, 15),
       {{1, 40, 47}},
       "Time for a break. Pipkin runs again tomorrow at 00:00.",
       Utc(2026, 12, 21, 23, 0)},
      {"past midnight into a free morning",
       Utc(2026, 12, 21, 20, 15),
       {{1, 40, 47}, {2, 0, 13}},
       "Time for a break. Pipkin runs again tomorrow at 07:00.",
       Utc(2026, 12, 22, 6, 0)},
      {"a weekend into Monday",
       Utc(2026, 12, 25, 19, 0),
       {{5, 40, 47}, {6, 0, 47}, {7, 0, 47}, {1, 0, 13}},
       "Time for a break. Pipkin runs again on Monday at 07:00.",
       Utc(2026, 12, 28, 6, 0)},
      {"the same weekday a week on",
       Utc(2026, 12, 21, 9, 15),
       {{1, 20, 47},
        {2, 0, 47},
        {3, 0, 47},
        {4, 0, 47},
        {5, 0, 47},
        {6, 0, 47},
        {7, 0, 47},
        {1, 0, 13}},
       "Time for a break. Pipkin runs again on Monday at 07:00.",
       Utc(2026, 12, 28, 6, 0)},
      {"no free half-hour", Utc(2026, 12, 21, 9, 15), kAllWeek,
       "Pipkin is closed for the whole week.", std::nullopt},
      // 2026-03-29, a Sunday: from 2:00 it is 3:00, so a block from 1:30
      // to 3:00 ends at the jump.
      {"the clocks going forward",
       Utc(2026, 3, 29, 0, 45),
       {{7, 3, 5}},
       "Time for a break. Pipkin runs again at 03:00.",
       Utc(2026, 3, 29, 1, 0)},
      // 2026-10-25: from 3:00 it is 2:00 again, and the blocked hour from
      // 2:00 comes twice.
      {"the clocks going back",
       Utc(2026, 10, 25, 0, 15),
       {{7, 4, 5}},
       "Time for a break. Pipkin runs again at 03:00.",
       Utc(2026, 10, 25, 2, 0)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteWeek(c.week);
    clock_.SetUnixSeconds(c.now);
    breaks_.clear();
    std::unique_ptr<TimeControl> control = Make();
    control->CheckSchedule();
    ASSERT_EQ(breaks_, std::vector<std::string>{c.text});
    EXPECT_FALSE(control->banner());
    ASSERT_EQ(control->moment_timer().enabled(), c.free_at.has_value());
    if (!c.free_at) continue;
    EXPECT_EQ(control->moment_timer().interval(), (*c.free_at - c.now) * 1000);
    clock_.SetUnixSeconds(*c.free_at);
    control->ReachMoment();
    EXPECT_EQ(said_.back(), "show");
  }
}

// The box would stand over the parent's dialog: the page is hidden all the
// same, and the next check after the dialog tells the child.
TEST_F(TimeControlAloneTest, MessageWaitsWhileAParentIsAtADialog) {
  clock_.Set({2026, 12, 21, 10, 15, 0});  // a Monday, slot 20
  WriteWeek({{1, 20, 23}});
  std::unique_ptr<TimeControl> control = Make();
  parent_at_dialog_ = true;
  control->CheckSchedule();
  control->CheckSchedule();
  EXPECT_EQ(said_, (std::vector<std::string>{"hide", "hide"}));
  EXPECT_EQ(breaks_.size(), 2u);
  parent_at_dialog_ = false;
  control->CheckSchedule();
  EXPECT_EQ(said_.back(),
            "Blocked Time!\r\nPipkin will run again only at 12 hours.");
}

// A day whose file cannot be read is blocked whole: today's tells the
// child so in the page's place (the box waiting for the parent's dialog, as
// any other), and tomorrow's is warned of as any block.
TEST_F(TimeControlAloneTest, DayFileThatCannotBeReadIsBlockedAndWarnedOf) {
  WriteWeek({});
  clock_.Set({2026, 12, 21, 23, 44, 0});  // a Monday, 16 minutes before 00:00
  std::string tuesday = app_.Path("buffer/buf2.log");
  std::filesystem::remove(tuesday);
  std::filesystem::create_directory(tuesday);
  std::unique_ptr<TimeControl> control = Make();
  control->CheckSchedule();
  EXPECT_EQ(said_, std::vector<std::string>{"show"});
  EXPECT_FALSE(control->banner());
  ASSERT_TRUE(control->moment_timer().enabled());
  EXPECT_EQ(control->moment_timer().interval(), 60u * 1000);
  clock_.Advance(60);
  control->ReachMoment();
  ASSERT_TRUE(control->banner());
  EXPECT_EQ(control->banner()->text, "Pipkin stops at 00:00. 15 minutes left.");

  std::string monday = app_.Path("buffer/buf1.log");
  std::filesystem::remove(monday);
  std::filesystem::create_directory(monday);
  parent_at_dialog_ = true;
  control->CheckSchedule();
  EXPECT_EQ(said_.back(), "hide");
  EXPECT_FALSE(control->banner());
  EXPECT_EQ(breaks_.back(), kUnreadableDayBreakText);
  parent_at_dialog_ = false;
  control->CheckSchedule();
  EXPECT_EQ(said_.back(), "Blocked Time!\r\nToday's schedule " + monday +
                              " cannot be read (it is a directory).\r\n"
                              "Ask a parent.");
}

TEST_F(TimeControlAloneTest, StoppingTakesTheBannerAndItsTimerAway) {
  clock_.Set({2026, 12, 21, 18, 30, 10});  // a Monday, 50 s before 18:31
  WriteWeek({{1, 37, 37}});
  std::unique_ptr<TimeControl> control = Make();
  control->CheckSchedule();
  ASSERT_TRUE(control->banner());
  EXPECT_EQ(control->banner()->seconds_left, 50);
  control->SetTimeControlStopped(true);
  EXPECT_FALSE(control->banner());
  EXPECT_FALSE(control->moment_timer().enabled());
}

}  // namespace
}  // namespace pipkin
