#ifndef PIPKIN_TESTS_BROWSER_BROWSER_WINDOW_FIXTURE_H_
#define PIPKIN_TESTS_BROWSER_BROWSER_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/browser_window.h"
#include "support/fake_clock.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace pipkin {

using testing::Click;
using testing::FindWidget;
using testing::FindWidgetAs;
using testing::PixelColor;
using testing::ReadBytes;
using testing::ScriptedMessageBoxes;
using testing::TempDir;
using testing::TextColor;
using testing::WaitUntil;
using testing::WriteBytes;

// A browser window on a temporary application directory and home, with
// scripted message boxes and a clock that stands still.
class BrowserWindowTest : public ::testing::Test {
 protected:
  BrowserWindowTest()
      : settings_(home_.Path("config/Moravik/Pipkin.conf")),
        engine_(
            WebEngine::Options{home_.Path("data"), home_.Path("cache"),
                               app_.path().string(), PIPKIN_WEB_EXTENSION_DIR,
                               app_.Path("nosurf.txt"), app_.Path("html")}) {
    testing::LayOutAppDirectory(app_.path());
  }

  std::unique_ptr<BrowserWindow> Open() {
    auto window = std::make_unique<BrowserWindow>(BrowserWindowServices{
        AppDirectory(app_.path().string()), settings_, boxes_, engine_, clock_,
        [this] { calls_.push_back("end program"); }});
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
  SettingsStore settings_;
  ScriptedMessageBoxes boxes_;
  testing::FakeClock clock_;
  WebEngine engine_;
  std::vector<std::string> calls_;
};

// The window being loaded, before its constructor has returned.
inline Gtk::Window* LoadingWindow() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_title() == " Moravik Pipkin") return window;
  }
  return nullptr;
}

}  // namespace pipkin

#endif  // PIPKIN_TESTS_BROWSER_BROWSER_WINDOW_FIXTURE_H_
