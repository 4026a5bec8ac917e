// What pages load, checked inside the web process against the block list,
// and every connection the engine opens, checked by the connection gate:
// the browser window on the real engine with its extension, an allowed
// server and a listed one on 127.0.0.1 that counts its TCP connections.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addresscontrol/compiled_list_cache.h"
#include "addresscontrol/grants.h"
#include "base/glib_memory.h"
#include "base/gobject_ptr.h"
#include "browser/browser_window_fixture.h"
#include "storage/text_line_file.h"
#include "support/http_server.h"
#include "support/replaced.h"

namespace pipkin {
namespace {

using testing::HttpServer;
using testing::Replaced;

// "$LISTED" stands for the listed server's "http://127.0.0.1:PORT", "$WS"
// for its "ws://127.0.0.1:PORT". Each snippet calls done() once its request
// has been answered or refused.
struct Subresource {
  const char* name;
  const char* path;  // asked of the listed server
  const char* html;
};

constexpr Subresource kSubresources[] = {
    {"image", "/image",
     R"(<img src="$LISTED/image" onload='done()' onerror='done()'>)"},
    {"script", "/script",
     R"(<script src="$LISTED/script" onload='done()' onerror='done()'></script>)"},
    {"fetch", "/fetch",
     R"(<script>fetch("$LISTED/fetch").then(done, done)</script>)"},
    {"websocket", "/socket", R"(<script>
       try {
         const socket = new WebSocket("$WS/socket");
         socket.onopen = socket.onerror = done;
       } catch (error) { done(); }
     </script>)"},
    // The engine's own constructor, reached round the page's global.
    {"websocket from a new frame", "/frame-socket", R"(<script>
       const frame = document.createElement("iframe");
       document.documentElement.append(frame);
       try {
         const socket = new frame.contentWindow.WebSocket("$WS/frame-socket");
         socket.onopen = socket.onerror = done;
       } catch (error) { done(); }
     </script>)"},
    // Workers have no page world to guard: the connection gate stops their
    // sockets.
    {"websocket from a worker", "/worker-socket", R"(<script>
       const worker = new Worker(URL.createObjectURL(new Blob([`
         try {
           const socket = new WebSocket("$WS/worker-socket");
           socket.onopen = socket.onerror = () => postMessage("");
         } catch (error) { postMessage(""); }`])));
       worker.onmessage = done;
     </script>)"},
    {"websocket through its prototype", "/prototype-socket", R"(<script>
       try {
         const Constructor = Object.getPrototypeOf(WebSocket.prototype)
             .constructor === EventTarget ? WebSocket.prototype.constructor
                                          : WebSocket;
         const socket = new Constructor("$LISTED/prototype-socket");
         socket.onopen = socket.onerror = done;
       } catch (error) { done(); }
     </script>)"},
};

// "127.0.0.1:PORT" of a server's address.
std::string HostAndPort(const HttpServer& server) {
  return server.Url("").substr(std::string("http://").size());
}

// Whether a process other than this one has `path` mapped: a web process
// of this test, since the file is the test's own.
bool AnotherProcessMaps(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos ||
        pid == std::to_string(getpid())) {
      continue;
    }
    std::ifstream maps(entry.path() / "maps");
    for (std::string line; std::getline(maps, line);) {
      // Also once the file is gone: "PATH (deleted)".
      if (line.find(path) != std::string::npos) return true;
    }
  }
  return false;
}

class PageRequestsTest : public BrowserWindowTest {
 protected:
  PageRequestsTest() : PageRequestsTest(/*tell_running_processes=*/true) {}
  explicit PageRequestsTest(bool tell_running_processes)
      : BrowserWindowTest(tell_running_processes) {
    for (const char* path :
         {"/socket", "/frame-socket", "/worker-socket", "/prototype-socket"}) {
      listed_.ServeWebSocket(path);
    }
  }

  void SetUp() override {
    SaveList({HostAndPort(listed_)});
    window_ = Open();
    ASSERT_TRUE(WaitForHomePage(*window_));
    window_->web_view().signal_download_complete().connect(
        [this] { ++loads_; });
  }

  // As the Addresses tab saves it: a new file put in place of the old,
  // then compiled before the save returns.
  void SaveList(const std::vector<std::string>& lines) {
    TextLineFile file(ListPath(), TextLineFile::Mode::kReplace);
    for (const std::string& line : lines) file.WriteLine(line);
    file.WriteLine("");
    ASSERT_TRUE(file.Close());
    if (window_) window_->address_control().PutSavedListInForce();
  }

  std::string ListPath() const { return app_.Path("nosurf.txt"); }

  // Whether the list the file holds is in force with its own image, not
  // as an edit beside the image of the list before it.
  bool ImageInForce() {
    std::optional<ListAnnouncement> list =
        window_->address_control().ListInForce();
    return list && list->state == StatListFile(ListPath()) && !list->edit;
  }
  // The compiled image of the list as it stands.
  std::string ImagePath() const {
    return CompiledListCache(ListPath(), CompiledListDirectory())
        .ImagePath(*StatListFile(ListPath()));
  }

  // A page of the allowed server holding `html`; it asks for `settled`
  // once done() has been called.
  std::string ServePage(const std::string& path, const std::string& html,
                        const std::string& settled) {
    allowed_.ServePage(path, "<script>function done() { fetch(\"" + settled +
                                 "\").catch(() => {}) }</script>" +
                                 ExpandAddresses(html));
    return allowed_.Url(path);
  }

  std::string ExpandAddresses(const std::string& html) const {
    std::string listed = listed_.Url("");
    return Replaced(Replaced(html, "$LISTED", listed), "$WS",
                    "ws" + listed.substr(4));
  }

  bool Load(const std::string& address) {
    int before = loads_;
    window_->web_view().Navigate(address);
    return WaitUntil([&] { return loads_ > before; });
  }

  // Runs the body of an async function in the page and gives its result as
  // text; "no answer" when it threw or never answered.
  std::string RunInPage(const std::string& body, WebView* view = nullptr) {
    std::string answer;
    bool done = false;
    struct Call {
      std::string* answer;
      bool* done;
    } call{&answer, &done};
    webkit_web_view_call_async_javascript_function(
        (view ? view : &window_->web_view())->engine_view(), body.c_str(), -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<Call*>(data);
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(
                  WEBKIT_WEB_VIEW(view), result, nullptr);
          if (value) {
            char* text = jsc_value_to_string(value);
            *call->answer = text;
            g_free(text);
            g_object_unref(value);
          } else {
            *call->answer = "no answer";
          }
          *call->done = true;
        },
        &call);
    if (!WaitUntil([&] { return done; })) return "no answer";
    return answer;
  }

  // What a fetch of `address` from the page ends in; other servers answer
  // without the headers that would let the page read the answer.
  std::string FetchFromPage(const std::string& address,
                            WebView* view = nullptr) {
    return RunInPage("return await fetch(\"" + address +
                         "\", {mode: \"no-cors\"})"
                         ".then(() => \"loaded\", () => \"refused\");",
                     view);
  }

  // Whether the connection gate opens a tunnel to `server`, asked as the
  // network process asks it, on a connection of its own.
  bool GateTunnelsTo(const HttpServer& server) {
    GObjectPtr<GSocketClient> client =
        GObjectPtr<GSocketClient>::Adopt(g_socket_client_new());
    // The gate is the proxy: no other is looked for.
    g_socket_client_set_enable_proxy(client.get(), FALSE);
    GObjectPtr<GSocketConnection> connection =
        GObjectPtr<GSocketConnection>::Adopt(g_socket_client_connect_to_uri(
            client.get(), engine_.connection_gate()->proxy_address().c_str(), 0,
            nullptr, nullptr));
    if (!connection) return false;
    GIOStream* stream = G_IO_STREAM(connection.get());
    std::string request = "CONNECT " + HostAndPort(server) +
                          " HTTP/1.1\r\nHost: " + HostAndPort(server) +
                          "\r\n\r\n";
    g_output_stream_write_all(g_io_stream_get_output_stream(stream),
                              request.data(), request.size(), nullptr, nullptr,
                              nullptr);
    GObjectPtr<GDataInputStream> answer = GObjectPtr<GDataInputStream>::Adopt(
        g_data_input_stream_new(g_io_stream_get_input_stream(stream)));
    GCharPtr status(
        g_data_input_stream_read_line(answer.get(), nullptr, nullptr, nullptr));
    return status && std::string_view(status.get()).starts_with("HTTP/1.1 200");
  }

  HttpServer allowed_;
  HttpServer listed_;
  std::unique_ptr<BrowserWindow> window_;
  int loads_ = 0;
};

TEST_F(PageRequestsTest,
       ListedHostIsReachedByNoSubresourceUntilTheControlStops) {
  for (const Subresource& subresource : kSubresources) {
    SCOPED_TRACE(subresource.name);
    std::string settled = "/settled" + std::string(subresource.path);
    ASSERT_TRUE(Load(ServePage(subresource.path, subresource.html, settled)));
    ASSERT_TRUE(WaitUntil([&] { return allowed_.WasRequested(settled); }));
    EXPECT_FALSE(listed_.WasRequested(subresource.path));
  }
  EXPECT_EQ(listed_.requests(), std::vector<std::string>{});
  // Nothing was said to the child: no "SITE BLOQUED", no message box.
  EXPECT_EQ(
      FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box").get_entry_text(),
      allowed_.Url(kSubresources[std::size(kSubresources) - 1].path));
  EXPECT_TRUE(boxes_.asked().empty());

  window_->address_control().SetAddressControlStopped(true);
  for (const Subresource& subresource : kSubresources) {
    SCOPED_TRACE(subresource.name);
    std::string page = "/stopped" + std::string(subresource.path);
    ASSERT_TRUE(Load(ServePage(page, subresource.html, "/settled" + page)));
    EXPECT_TRUE(
        WaitUntil([&] { return listed_.WasRequested(subresource.path); }));
  }

  // Switched on again, the web process refuses again.
  window_->address_control().SetAddressControlStopped(false);
  EXPECT_EQ(FetchFromPage(listed_.Url("/fetch-again")), "refused");
  EXPECT_FALSE(listed_.WasRequested("/fetch-again"));
}

// The web process checks with the image the program compiled, mapping the
// very file; a save while it is mapped replaces it, and the web process
// follows.
TEST_F(PageRequestsTest, WebProcessMapsTheProgramsImageAndFollowsASave) {
  ASSERT_TRUE(Load(ServePage("/page", "", "/settled")));
  EXPECT_EQ(FetchFromPage(listed_.Url("/fetch")), "refused");
  std::string image = ImagePath();
  EXPECT_TRUE(WaitUntil([&] { return AnotherProcessMaps(image); }));

  SaveList({"unrelated.example"});
  // A small edit is in force at once, answered beside the image in force
  // until its own image is compiled, which then takes the place of both.
  EXPECT_EQ(FetchFromPage(listed_.Url("/edited")), "loaded");
  ASSERT_TRUE(WaitUntil([&] { return ImageInForce(); }));
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_EQ(FetchFromPage(listed_.Url("/fetch")), "loaded");
  EXPECT_TRUE(WaitUntil([&] { return AnotherProcessMaps(ImagePath()); }));
  EXPECT_FALSE(AnotherProcessMaps(image));
}

// A list written by another program is compiled by the program as soon as
// it is written, with no navigation to check, and put in force: the web
// process follows, with its image.
TEST_F(PageRequestsTest, ListWrittenByAnotherProgramIsCompiledAtOnce) {
  ASSERT_TRUE(Load(ServePage("/page", "", "/settled")));
  WriteBytes(ListPath(), "unrelated.example\r\n");
  EXPECT_TRUE(WaitUntil([&] {
    std::optional<ListAnnouncement> list =
        window_->address_control().ListInForce();
    return list && list->state == StatListFile(ListPath());
  }));
  EXPECT_TRUE(std::filesystem::exists(ImagePath()));
  EXPECT_EQ(FetchFromPage(listed_.Url("/fetch")), "loaded");
  EXPECT_TRUE(AnotherProcessMaps(ImagePath()));
}

// The web processes and the connection gate follow the list the program
// puts in force, not the file: while the program's word goes nowhere, a
// save it compiled changes nothing for them, and neither waits for, nor
// compiles, a list of its own. Once told, the very next request of each is
// checked with the new image, the program's.
TEST_F(PageRequestsTest, ProcessesChangeListsWhenTheProgramSaysSoAndOnlyThen) {
  ASSERT_TRUE(Load(ServePage("/page", "", "/settled")));
  AddressControl& control = window_->address_control();
  // In force as an edit beside the image before it, or with its own image.
  auto announced = [&] {
    std::optional<ListAnnouncement> list = control.ListInForce();
    return list && list->state == StatListFile(ListPath());
  };
  // As another program saves it: no check asks for it.
  auto save = [&](const std::string& line) {
    WriteBytes(ListPath() + ".new", line + "\r\n");
    std::filesystem::rename(ListPath() + ".new", ListPath());
  };
  EXPECT_EQ(FetchFromPage(listed_.Url("/before")), "refused");
  EXPECT_FALSE(GateTunnelsTo(listed_));
  std::string old_image = ImagePath();

  control.set_on_list_in_force(nullptr);
  save("unrelated.example");
  ASSERT_TRUE(WaitUntil([&] { return ImageInForce(); }));
  EXPECT_FALSE(std::filesystem::exists(old_image));
  EXPECT_EQ(FetchFromPage(listed_.Url("/unheard")), "refused");
  EXPECT_FALSE(GateTunnelsTo(listed_));
  EXPECT_FALSE(AnotherProcessMaps(ImagePath()));

  engine_.FollowListOf(control);
  EXPECT_TRUE(GateTunnelsTo(listed_));
  EXPECT_EQ(FetchFromPage(listed_.Url("/told")), "loaded");
  EXPECT_TRUE(AnotherProcessMaps(ImagePath()));
  EXPECT_FALSE(AnotherProcessMaps(old_image));

  // Save after save, each told as soon as it is in force: no request in
  // between is answered by the list before.
  for (int save_number = 0; save_number < 4; ++save_number) {
    SCOPED_TRACE(save_number);
    bool blocks = save_number % 2 == 0;
    save(blocks ? HostAndPort(listed_) : "unrelated.example");
    ASSERT_TRUE(WaitUntil(announced));
    EXPECT_EQ(GateTunnelsTo(listed_), !blocks);
    std::string path = "/save" + std::to_string(save_number);
    EXPECT_EQ(FetchFromPage(listed_.Url(path)), blocks ? "refused" : "loaded");
    EXPECT_EQ(listed_.WasRequested(path), !blocks);
    // Its own image, once compiled, answers alike.
    ASSERT_TRUE(WaitUntil([&] { return ImageInForce(); }));
    EXPECT_EQ(GateTunnelsTo(listed_), !blocks);
    EXPECT_EQ(FetchFromPage(listed_.Url(path + "/compiled")),
              blocks ? "refused" : "loaded");
    EXPECT_TRUE(AnotherProcessMaps(ImagePath()));
  }
}

TEST_F(PageRequestsTest, ListSavedMidRunBlocksTheNextSubresource) {
  // A worker's socket, as the page hears of it.
  const std::string worker_socket = ExpandAddresses(R"(
      const worker = new Worker(URL.createObjectURL(new Blob([`
        const socket = new WebSocket("$WS/socket");
        socket.onopen = () => postMessage("opened");
        socket.onerror = () => postMessage("refused");`])));
      return await new Promise(
          resolve => worker.onmessage = event => resolve(event.data));)");
  SaveList({});
  ASSERT_TRUE(Load(ServePage("/page", "", "/settled")));
  EXPECT_EQ(FetchFromPage(listed_.Url("/before")), "loaded");
  EXPECT_EQ(RunInPage(worker_socket), "opened");

  SaveList({HostAndPort(listed_)});
  EXPECT_EQ(FetchFromPage(listed_.Url("/after")), "refused");
  EXPECT_FALSE(listed_.WasRequested("/after"));
  EXPECT_EQ(RunInPage(ExpandAddresses(R"(
      try { new WebSocket("$WS/socket"); return "opened"; }
      catch (error) { return error.name; })")),
            "SecurityError");
  EXPECT_EQ(RunInPage(worker_socket), "refused");
  // The page's own server is still allowed.
  EXPECT_EQ(FetchFromPage(allowed_.Url("/own")), "loaded");
}

// The page's constructor takes "http:" and "https:" addresses for the
// "ws:" and "wss:" ones they open: entries that name the socket schemes
// refuse them all the same, and leave the host's pages alone.
TEST_F(PageRequestsTest, SocketGivenAPageAddressIsCheckedAsTheSocketItOpens) {
  const std::string host = HostAndPort(listed_);
  SaveList({"ws://" + host, "wss://" + host});
  ASSERT_TRUE(Load(ServePage("/page", "", "/settled")));
  for (std::string scheme : {"ws", "http", "wss", "https"}) {
    EXPECT_EQ(RunInPage("try { new WebSocket(\"" + scheme + "://" + host +
                        "/socket\"); return \"opened\"; }"
                        "catch (error) { return error.name; }"),
              "SecurityError")
        << scheme;
  }
  EXPECT_EQ(FetchFromPage(listed_.Url("/fetch")), "loaded");
  EXPECT_FALSE(listed_.WasRequested("/socket"));
}

// Each view has a web process of its own; one started after the switch
// takes the flag from the start, and follows it from then on.
TEST_F(PageRequestsTest, ViewOpenedLaterFollowsTheSwitch) {
  window_->address_control().SetAddressControlStopped(true);
  Gtk::Window other_window;
  WebView view(engine_);
  other_window.add(view.widget());
  other_window.show_all();
  allowed_.ServePage("/page", ExpandAddresses("<img src='$LISTED/image'>"));
  view.Navigate(allowed_.Url("/page"));
  EXPECT_TRUE(WaitUntil([&] { return listed_.WasRequested("/image"); }));

  window_->address_control().SetAddressControlStopped(false);
  EXPECT_EQ(FetchFromPage(listed_.Url("/fetch"), &view), "refused");
  EXPECT_FALSE(listed_.WasRequested("/fetch"));
}

TEST_F(PageRequestsTest, PageWhoseHostBecomesListedIsCutOff) {
  HttpServer other;
  ASSERT_TRUE(Load(ServePage("/page", "", "/settled")));
  EXPECT_EQ(FetchFromPage(allowed_.Url("/before")), "loaded");

  SaveList({HostAndPort(listed_), HostAndPort(allowed_)});
  // Its scripts reach neither its own server nor any other.
  EXPECT_EQ(FetchFromPage(allowed_.Url("/after")), "refused");
  EXPECT_EQ(FetchFromPage(other.Url("/after")), "refused");
  EXPECT_FALSE(allowed_.WasRequested("/after"));
  EXPECT_FALSE(other.WasRequested("/after"));

  // The child can still leave it.
  Click(FindWidgetAs<PanelButton>(*window_, "home-button"));
  EXPECT_TRUE(WaitForHomePage(*window_));
  other.ServePage("/next", "<title>Next</title>");
  window_->web_view().Navigate(other.Url("/next"));
  EXPECT_TRUE(
      WaitUntil([&] { return window_->current_page_title() == "Next"; }));
}

TEST_F(PageRequestsTest, DataPageLoadsNothingFromAListedHost) {
  // However the page came to be shown.
  std::string page = ExpandAddresses(
      "data:text/html,<img src='$LISTED/image'>"
      "<script src='$LISTED/script'></script>");
  int before = loads_;
  webkit_web_view_load_uri(window_->web_view().engine_view(), page.c_str());
  ASSERT_TRUE(WaitUntil([&] { return loads_ > before; }));
  EXPECT_EQ(FetchFromPage(listed_.Url("/fetch")), "refused");
  EXPECT_EQ(FetchFromPage(allowed_.Url("/fetch")), "loaded");
  EXPECT_EQ(listed_.requests(), std::vector<std::string>{});
}

TEST_F(PageRequestsTest, AllowOnlyListLetsThroughOnlyItsExceptions) {
  HttpServer excepted;
  SaveList({"*", "@@" + HostAndPort(allowed_), "@@" + HostAndPort(excepted)});
  ASSERT_TRUE(Load(ServePage(
      "/page", R"(<img src="$LISTED/image" onload='done()' onerror='done()'>)",
      "/settled")));
  ASSERT_TRUE(WaitUntil([&] { return allowed_.WasRequested("/settled"); }));
  EXPECT_EQ(FetchFromPage(excepted.Url("/fetch")), "loaded");
  EXPECT_EQ(FetchFromPage(listed_.Url("/fetch")), "refused");
  EXPECT_EQ(listed_.requests(), std::vector<std::string>{});
}

// A list that the program finds to be no file blocks in the web process
// too: a page already shown reaches no server more, and the program's own
// pages still load. (The connection gate refuses every connection then
// too, which its own tests show.)
TEST_F(PageRequestsTest, ListThatCannotBeReadLetsOnlyOwnPagesLoad) {
  SaveList({});
  ASSERT_TRUE(Load(ServePage("/page", "", "/settled")));
  EXPECT_EQ(FetchFromPage(allowed_.Url("/before")), "loaded");

  std::filesystem::remove(ListPath());
  std::filesystem::create_directory(ListPath());
  window_->address_control().PutSavedListInForce();
  EXPECT_EQ(FetchFromPage(allowed_.Url("/after")), "refused");
  EXPECT_EQ(FetchFromPage(listed_.Url("/after")), "refused");
  EXPECT_FALSE(allowed_.WasRequested("/after"));
  EXPECT_EQ(listed_.requests(), std::vector<std::string>{});

  Click(FindWidgetAs<PanelButton>(*window_, "home-button"));
  EXPECT_TRUE(WaitForHomePage(*window_));
}

// Lists longer than any filter inside the engine could hold: the listed
// host stands on line 20,001.
std::vector<std::string> AfterTwentyThousandLines(const std::string& line) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) {
    lines.push_back("site" + std::to_string(i) + ".example");
  }
  lines.push_back(line);
  return lines;
}

// Contexts whose requests never pass the page's checks. "$LISTED" and
// "$WS" as above; each body gives "opened" or "listed" when it reached the
// listed host.
struct WorkerProbe {
  const char* name;
  const char* script;  // served as /probe.js
  const char* page;    // the body of an async function in the page
};

constexpr WorkerProbe kWorkerProbes[] = {
    {"dedicated worker's WebSocket", R"(
       const socket = new WebSocket("$WS/socket");
       socket.onopen = () => postMessage("opened");
       socket.onerror = () => postMessage("refused");)",
     R"(const worker = new Worker("/probe.js");
        return await new Promise(
            resolve => worker.onmessage = event => resolve(event.data));)"},
    {"blob worker's WebSocket", "",
     R"(const worker = new Worker(URL.createObjectURL(new Blob([`
          const socket = new WebSocket("$WS/socket");
          socket.onopen = () => postMessage("opened");
          socket.onerror = () => postMessage("refused");`])));
        return await new Promise(
            resolve => worker.onmessage = event => resolve(event.data));)"},
    {"shared worker's WebSocket", R"(
       onconnect = event => {
         const port = event.ports[0];
         const socket = new WebSocket("$WS/socket");
         socket.onopen = () => port.postMessage("opened");
         socket.onerror = () => port.postMessage("refused");
       };)",
     R"(const worker = new SharedWorker("/probe.js");
        return await new Promise(
            resolve => worker.port.onmessage = event => resolve(event.data));)"},
    // Read whole, were it let through: the listed server allows it.
    {"shared worker's fetch", R"(
       onconnect = event => {
         const port = event.ports[0];
         fetch("$LISTED/readable").then(answer => answer.text())
             .then(text => port.postMessage(text),
                   () => port.postMessage("refused"));
       };)",
     R"(const worker = new SharedWorker("/probe.js");
        return await new Promise(
            resolve => worker.port.onmessage = event => resolve(event.data));)"},
};

TEST_F(PageRequestsTest, ListedHostIsReachedFromNoWorker) {
  HttpServer::Response readable;
  readable.body = "listed";
  readable.headers["Access-Control-Allow-Origin"] = "*";
  listed_.Serve("/readable", readable);
  SaveList(AfterTwentyThousandLines(HostAndPort(listed_)));
  for (const WorkerProbe& probe : kWorkerProbes) {
    SCOPED_TRACE(probe.name);
    HttpServer::Response script;
    script.content_type = "text/javascript";
    script.body = ExpandAddresses(probe.script);
    // Each its own: a shared worker of a page still kept for Back would
    // answer otherwise.
    std::string index = std::to_string(&probe - kWorkerProbes);
    std::string script_path = "/probe-" + index + ".js";
    allowed_.Serve(script_path, script);
    std::string page = "/page-" + index;
    ASSERT_TRUE(Load(ServePage(page, "", "/settled")));
    EXPECT_EQ(RunInPage(Replaced(ExpandAddresses(probe.page), "/probe.js",
                                 script_path)),
              "refused");
  }
  EXPECT_EQ(listed_.connections(), 0);
}

// The engine's word to every web process and the next load the view sends
// its page travel separately, so a load right after a grant, a save or the
// switch could reach a process still on the policy before. The view hands
// its page the policy first: here, with no word to all processes at all,
// each change holds from the load that follows it, and not before.
class UntoldProcessesTest : public PageRequestsTest {
 protected:
  UntoldProcessesTest() : PageRequestsTest(/*tell_running_processes=*/false) {}
};

TEST_F(UntoldProcessesTest, EachLoadIsCheckedByThePolicyInForceWhenItStarts) {
  int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  std::string listed_site = listed_.Url("/");
  struct Change {
    const char* name;
    std::function<void()> make;
    bool allows_listed;
  };
  const Change changes[] = {
      {"save without the host", [&] { SaveList({"unrelated.example"}); }, true},
      {"save with the host", [&] { SaveList({HostAndPort(listed_)}); }, false},
      {"grant of the site",
       [&] {
         engine_.SetGrants(
             GrantsFileText({SiteGrant(listed_site, now - 10, now + 600)}));
       },
       true},
      {"grant ended", [&] { engine_.SetGrants(""); }, false},
      {"control stopped",
       [&] { window_->address_control().SetAddressControlStopped(true); },
       true},
      {"control on again",
       [&] { window_->address_control().SetAddressControlStopped(false); },
       false},
  };
  ASSERT_TRUE(Load(ServePage("/page0", "", "/settled0")));
  bool allowed = false;
  int step = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    ++step;
    change.make();
    // Untold, the page's process goes on as it was...
    std::string before = "/before" + std::to_string(step);
    EXPECT_EQ(FetchFromPage(listed_.Url(before)),
              allowed ? "loaded" : "refused");
    // ...until the view's next load, which it follows from the first
    // request.
    std::string page = "/page" + std::to_string(step);
    std::string image = "/image" + std::to_string(step);
    ASSERT_TRUE(Load(ServePage(page, "<img src=\"$LISTED" + image + "\">",
                               "/settled" + std::to_string(step))));
    EXPECT_EQ(listed_.WasRequested(image), change.allows_listed);
    allowed = change.allows_listed;
  }
}

// A load that waits for its page to follow a new policy belongs to the
// view until the answer comes: Stop and Freeze given meanwhile must drop
// it, or the answer would start a load the child stopped, or one in a view
// that is frozen. The page is held busy in a synchronous request so that
// its answer comes only after them.
TEST_F(UntoldProcessesTest, StopAndFreezeDropALoadWaitingForThePage) {
  struct Case {
    const char* name;
    bool freeze;
  };
  const Case cases[] = {{"stop", false}, {"freeze", true}};
  int step = 0;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ++step;
    std::string hold = "/hold" + std::to_string(step);
    HttpServer::Response held;
    held.hang = true;
    allowed_.Serve(hold, held);
    // Once loaded, the page waits for the server in its only thread.
    std::string page = "/waiting" + std::to_string(step);
    ASSERT_TRUE(Load(ServePage(page,
                               "<script>onload = () => setTimeout(() => {"
                               " const request = new XMLHttpRequest();"
                               " request.open('GET', '" +
                                   hold +
                                   "', false);"
                                   " request.send(); }, 0);</script>",
                               "/settled-waiting")));
    ASSERT_TRUE(WaitUntil([&] { return allowed_.WasRequested(hold); }));

    SaveList({"unrelated" + std::to_string(step) + ".example"});
    std::string target = "/dropped" + std::to_string(step);
    allowed_.ServePage(target, "dropped");
    ASSERT_TRUE(window_->web_view().Navigate(allowed_.Url(target)));
    if (each.freeze) {
      window_->web_view().Freeze();
    } else {
      window_->web_view().Stop();
    }
    HttpServer::Response answer;
    answer.body = "go on";
    allowed_.Release(hold, answer);
    if (each.freeze) {
      // The thawed page loads again; the dropped load never started.
      int before = loads_;
      window_->web_view().Thaw();
      ASSERT_TRUE(WaitUntil([&] { return loads_ > before; }));
    } else {
      // The page's answer to the policy comes before this one.
      EXPECT_EQ(RunInPage("return 'awake';"), "awake");
    }
    EXPECT_FALSE(allowed_.WasRequested(target));
    EXPECT_EQ(window_->web_view().CurrentAddress(), allowed_.Url(page));
  }
}

// A load whose page does not answer is made again in a new process once
// the view's watch gives up on it; one the child stopped is not.
TEST_F(UntoldProcessesTest, StoppedLoadIsNotMadeAgainWhenItsPageIsHeld) {
  HttpServer::Response held;
  held.hang = true;
  allowed_.Serve("/hold", held);
  ASSERT_TRUE(Load(ServePage(
      "/held",
      "<script>onload = () => setTimeout(() => {"
      " const request = new XMLHttpRequest();"
      " request.open('GET', '/hold', false); request.send(); }, 0);</script>",
      "/settled-held")));
  ASSERT_TRUE(WaitUntil([&] { return allowed_.WasRequested("/hold"); }));
  allowed_.ServePage("/stopped", "stopped");
  ASSERT_TRUE(window_->web_view().Navigate(allowed_.Url("/stopped")));
  window_->web_view().Stop();
  // Past the watch and its probe (4 s): no new process takes the load up.
  EXPECT_FALSE(WaitUntil([&] { return allowed_.WasRequested("/stopped"); },
                         std::chrono::seconds(6)));
  HttpServer::Response answer;
  answer.body = "go on";
  allowed_.Release("/hold", answer);
  EXPECT_EQ(RunInPage("return 'awake';"), "awake");
  EXPECT_FALSE(allowed_.WasRequested("/stopped"));
}

// A refused address must not be contacted either: the engine opens a
// connection to where a navigation is about to go, and to where a page
// says it soon will, before any check has run.
class ListedHostConnectionTest : public PageRequestsTest {
 protected:
  std::string ListedHttps(const std::string& path) const {
    return "https://" + HostAndPort(listed_) + path;
  }
  std::string AddressBoxText() {
    return FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box")
        .get_entry_text();
  }
  // Until the gate has turned away a connection to the listed host, or
  // the host has taken one: then whichever happened is known.
  bool WaitForAConnectionAttempt() {
    return WaitUntil([&] {
      if (listed_.connections() > 0) return true;
      const ConnectionGate* gate = engine_.connection_gate();
      if (!gate) return false;
      std::vector<std::string> refused = gate->refused();
      return std::find(refused.begin(), refused.end(), HostAndPort(listed_)) !=
             refused.end();
    });
  }
};

TEST_F(ListedHostConnectionTest, TypedHttpsAddressConnectsNowhere) {
  auto& box = FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box");
  box.get_entry()->set_text(ListedHttps("/typed"));
  box.get_entry()->activate();
  ASSERT_TRUE(WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; }));
  EXPECT_TRUE(WaitForAConnectionAttempt());
  EXPECT_EQ(listed_.connections(), 0);
}

TEST_F(ListedHostConnectionTest, ClickedHttpsLinkConnectsNowhere) {
  // The link covers the page, so that a click anywhere on it follows it.
  ASSERT_TRUE(Load(
      ServePage("/link",
                "<a href='" + ListedHttps("/clicked") +
                    "' style='position:fixed;inset:0;display:block'>listed</a>",
                "/settled")));
  Click(window_->web_view().widget());
  ASSERT_TRUE(WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; }));
  EXPECT_TRUE(WaitForAConnectionAttempt());
  EXPECT_EQ(listed_.connections(), 0);
}

TEST_F(ListedHostConnectionTest, PreconnectionConnectsNowhere) {
  ASSERT_TRUE(Load(ServePage("/preconnect",
                             "<link rel=preconnect href='" + ListedHttps("") +
                                 "'><link rel=dns-prefetch href='" +
                                 ListedHttps("") + "'>",
                             "/settled")));
  EXPECT_TRUE(WaitForAConnectionAttempt());
  EXPECT_EQ(listed_.connections(), 0);
}

}  // namespace
}  // namespace pipkin
