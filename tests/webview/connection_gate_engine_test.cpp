// The engine reaches the network only through the connection gate: what
// no page-level check sees (a service worker's own requests) is stopped
// there too, and across a restart of the program.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
using testing::WriteBytes;

// "127.0.0.1:PORT" of a server's address.
std::string HostAndPort(const HttpServer& server) {
  return server.Url("").substr(std::string("http://").size());
}

// A program's run: its engine, with the extension and the list, and one
// view in a window.
class ProgramRun {
 public:
  explicit ProgramRun(const WebEngine::Options& options)
      : engine_(options), view_(engine_) {
    window_.set_default_size(400, 300);
    window_.add(view_.widget());
    window_.show_all();
  }

  WebEngine& engine() { return engine_; }
  std::string Title() const {
    const char* title = webkit_web_view_get_title(view_.engine_view());
    return title ? title : "";
  }
  // Loads `address` and waits until the page's title is one of `titles`.
  bool LoadUntilTitle(const std::string& address,
                      const std::vector<std::string>& titles) {
    view_.Navigate(address);
    return WaitUntil([&] {
      return std::find(titles.begin(), titles.end(), Title()) != titles.end();
    });
  }

 private:
  WebEngine engine_;
  Gtk::Window window_;
  WebView view_;
};

class ConnectionGateEngineTest : public ::testing::Test {
 protected:
  ConnectionGateEngineTest() {
    WriteBytes(app_.Path("nosurf.txt"), HostAndPort(listed_) + "\r\n");
    options_.data_directory = home_.Path("data");
    options_.cache_directory = home_.Path("cache");
    options_.readable_directory = app_.path().string();
    options_.web_extension_directory = PIPKIN_WEB_EXTENSION_DIR;
    options_.block_list_file = app_.Path("nosurf.txt");
    options_.own_pages_directory = app_.Path("html");
  }

  TempDir app_;
  TempDir home_;
  HttpServer allowed_;
  HttpServer listed_;
  WebEngine::Options options_;
};

// Without the extension, the gate alone keeps the listed host out.
TEST_F(ConnectionGateEngineTest, EveryLoadOfTheEngineGoesThroughTheGate) {
  options_.web_extension_directory.clear();
  allowed_.ServePage(
      "/page", "<title>page</title><img src='" + listed_.Url("/image") + "'>");
  ProgramRun run(options_);
  ASSERT_TRUE(run.LoadUntilTitle(allowed_.Url("/page"), {"page"}));
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::string& refused : run.engine().connection_gate()->refused())
      if (refused == HostAndPort(listed_)) return true;
    return false;
  }));
  EXPECT_EQ(listed_.connections(), 0);
  EXPECT_TRUE(allowed_.WasRequested("/page"));
}

// A page's service worker answers the addresses under /proxied/ with what
// it fetches from the listed host: the page sees an allowed address, and
// no request of the worker passes through the page's checks.
TEST_F(ConnectionGateEngineTest, ServiceWorkerReachesNoListedHost) {
  HttpServer::Response worker;
  worker.content_type = "text/javascript";
  worker.body = R"(
      self.addEventListener("install", () => self.skipWaiting());
      self.addEventListener("activate",
                            event => event.waitUntil(clients.claim()));
      self.addEventListener("fetch", event => {
        const path = new URL(event.request.url).pathname;
        if (!path.startsWith("/proxied/")) return;
        event.respondWith(
            fetch(")" +
                listed_.Url("") + R"(" + path)
                .catch(() => new Response("<title>refused</title>",
                    {headers: {"Content-Type": "text/html"}})));
      });)";
  allowed_.Serve("/sw.js", worker);
  // Readable from the worker, were it let through.
  HttpServer::Response listed_page;
  listed_page.body = "<title>listed</title>";
  listed_page.headers["Access-Control-Allow-Origin"] = "*";
  listed_.Serve("/proxied/first", listed_page);
  listed_.Serve("/proxied/second", listed_page);
  allowed_.ServePage("/register", R"(<script>
      navigator.serviceWorker.register("/sw.js");
      navigator.serviceWorker.ready.then(() => document.title = "ready");
    </script>)");

  {
    ProgramRun run(options_);
    ASSERT_TRUE(run.LoadUntilTitle(allowed_.Url("/register"), {"ready"}));
    ASSERT_TRUE(run.LoadUntilTitle(allowed_.Url("/proxied/first"),
                                   {"listed", "refused"}));
    EXPECT_EQ(run.Title(), "refused");
  }
  // The program starts again, its worker still registered: the page is
  // the worker's answer, as the server has nothing under /proxied/.
  {
    ProgramRun run(options_);
    ASSERT_TRUE(run.LoadUntilTitle(allowed_.Url("/proxied/second"),
                                   {"listed", "refused"}));
    EXPECT_EQ(run.Title(), "refused");
  }
  EXPECT_EQ(listed_.connections(), 0);
}

}  // namespace
}  // namespace pipkin
