#ifndef PIPKIN_TESTS_BROWSER_BROWSER_WINDOW_FIXTURE_H_
#define PIPKIN_TESTS_BROWSER_BROWSER_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_window.h"
#include "storage/local_family_store.h"
#include "support/fake_clock.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace pipkin {

using testing::Click;
using testing::FindWidget;
using testing::FindWidgetAs;
using testing::PixelColor;
using testing::ReadBytes;
using testing::RunQueuedIdles;
using testing::ScriptedMessageBoxes;
using testing::TempDir;
using testing::TextColor;
using testing::WaitUntil;
using testing::WriteBytes;

// A browser window on a temporary application directory and home, with
// scripted message boxes and a clock that stands still.
class BrowserWindowTest : public ::testing::Test {
 protected:
  BrowserWindowTest() : BrowserWindowTest(/*tell_running_processes=*/true) {}
  explicit BrowserWindowTest(bool tell_running_processes)
      : engine_(
            WebEngine::Options{home_.Path("data"), home_.Path("cache"),
                               app_.path().string(), PIPKIN_WEB_EXTENSION_DIR,
                               app_.Path("nosurf.txt"), app_.Path("html"),
                               // Where the browser window's address
                               // control writes them.
                               CompiledListDirectory(),
                               /*connection_gate=*/true,
                               /*resolved_hosts=*/{}, tell_running_processes}) {
    testing::LayOutAppDirectory(app_.path());
  }

  std::unique_ptr<BrowserWindow> Open() { return Open(journal_); }
  std::unique_ptr<BrowserWindow> Open(ActivityJournal& journal) {
    auto window = std::make_unique<BrowserWindow>(BrowserWindowServices{
        AppDirectory(app_.path().string()), family_files_, settings_, boxes_,
        engine_, clock_, [this] { calls_.push_back("end program"); }, journal});
    window->show();
    EXPECT_TRUE(WaitUntil([&] { return window->get_mapped(); }));
    return window;
  }

  std::string HomePageAddress() const {
    return "file://" + app_.Path("html/intro.htm");
  }

  bool WaitForHomePage(BrowserWindow& window) {
    return WaitUntil([&] {
      WebView& view = window.web_view();
      return view.CurrentAddress() == HomePageAddress() && !view.IsLoading();
    });
  }

  std::string SurfLog() const { return ReadBytes(app_.Path("log.txt")); }

  TempDir app_;
  TempDir home_;
  LocalFamilyStore family_files_{AppDirectory(app_.path().string()),
                                 home_.Path("config/Moravik")};
  SettingsStore settings_{family_files_};
  ScriptedMessageBoxes boxes_;
  testing::FakeClock clock_;
  WebEngine engine_;
  ActivityJournal journal_{FamilyJournalOptions(family_files_), clock_};
  std::vector<std::string> calls_;
};

// Clicks `control` and runs `inside` on the window titled `title` while the
// click shows it, modally; returns once the window is hidden again and
// the click's handling has ended. A window that `inside` leaves shown is
// hidden. False when no such window was shown.
inline bool WhileShown(Gtk::Widget& control, const std::string& title,
                       const std::function<void(Gtk::Window&)>& inside) {
  bool shown = false;
  bool looked = false;
  sigc::connection idle = Glib::signal_idle().connect([&] {
    looked = true;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (window->get_title() != title || !window->get_visible()) continue;
      shown = true;
      inside(*window);
      if (window->get_visible()) window->hide();
      break;
    }
    return false;
  });
  Click(control);
  // The click returns with the window shown; the look is the next idle's.
  WaitUntil([&] { return looked; });
  idle.disconnect();
  RunQueuedIdles();
  return shown;
}

// A control's place in twips, from its window's client area corner.
struct TwipsPlace {
  const char* name;
  int left, top, width, height;
};

// At 96 dpi: 15 twips to the pixel.
inline void ExpectAtPlaces(Gtk::Widget& root,
                           std::initializer_list<TwipsPlace> places) {
  for (const TwipsPlace& p : places) {
    Gtk::Widget* widget = FindWidget(root, p.name);
    ASSERT_NE(widget, nullptr) << p.name;
    Gtk::Allocation a = widget->get_allocation();
    EXPECT_EQ(a.get_x(), p.left / 15) << p.name;
    EXPECT_EQ(a.get_y(), p.top / 15) << p.name;
    EXPECT_EQ(a.get_width(), p.width / 15) << p.name;
    EXPECT_EQ(a.get_height(), p.height / 15) << p.name;
  }
}

// A shown dialog of the given client size stands in the middle of the
// screen.
inline void ExpectCentred(Gtk::Window& dialog, int width, int height) {
  ASSERT_TRUE(WaitUntil([&] { return dialog.get_mapped(); }));
  EXPECT_EQ(dialog.get_allocated_width(), width / 15);
  EXPECT_EQ(dialog.get_allocated_height(), height / 15);
  Gdk::Rectangle screen = *ScreenArea(dialog);
  int x = -1;
  int y = -1;
  dialog.get_window()->get_origin(x, y);
  EXPECT_EQ(x, CenteredOffset(screen.get_width() * 15, width) / 15)
      << dialog.get_title();
  EXPECT_EQ(y, CenteredOffset(screen.get_height() * 15, height) / 15)
      << dialog.get_title();
}

// The window being loaded, before its constructor has returned.
inline Gtk::Window* LoadingWindow() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_title() == " Moravik Pipkin") return window;
  }
  return nullptr;
}

}  // namespace pipkin

#endif  // PIPKIN_TESTS_BROWSER_BROWSER_WINDOW_FIXTURE_H_
