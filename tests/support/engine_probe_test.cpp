// The engine as every test starts it, in the session the test program has
// of its own: its web process (in the sandbox, unless the machine's tests
// switched it off) shows a page. scripts/sandbox-works runs this alone to
// learn whether the sandbox runs where the tests do; the harness's own
// test runs it under a display-wide bus.
#include <gtest/gtest.h>

#include <string>

#include "support/gui.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "webview/web_engine.h"
#include "webview/web_view.h"

namespace pipkin {
namespace {

using testing::HttpServer;
using testing::TempDir;
using testing::WaitUntil;

TEST(EngineProbeTest, ShowsAPage) {
  TempDir home;
  HttpServer server;
  server.ServePage("/", "<title>shown</title>");
  WebEngine engine(WebEngine::Options{home.Path("data"), home.Path("cache"),
                                      home.path().string()});
  WebView view(engine);
  Gtk::Window window;
  window.add(view.widget());
  window.show_all();
  std::string title;
  view.signal_title_change().connect(
      [&](const std::string& shown) { title = shown; });
  ASSERT_TRUE(view.Navigate(server.Url("/")));
  // The title comes from the page as the web process read it.
  EXPECT_TRUE(WaitUntil([&] { return title == "shown"; }));
}

}  // namespace
}  // namespace pipkin
