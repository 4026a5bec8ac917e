#include "webview/web_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "storage/local_family_store.h"
#include "support/gui.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::HttpServer;
using testing::TempDir;
using testing::WaitUntil;
using namespace std::chrono_literals;

// Every event of the view, in the order raised, as "event:argument".
class EventLog {
 public:
  explicit EventLog(WebView& view) {
    view.signal_before_navigation().connect(
        [this](const NavigationRequest& request) {
          requests.push_back(request);
          Add("before:" + request.address);
          if (request.address.find("blocked") != std::string::npos) {
            stop_in_handler();
          }
        });
    view.signal_navigation_complete().connect(
        [this](const std::string& address) { Add("complete:" + address); });
    view.signal_download_begin().connect([this] { Add("begin"); });
    view.signal_download_complete().connect([this] { Add("end"); });
    view.signal_title_change().connect(
        [this](const std::string& title) { Add("title:" + title); });
    view.signal_status_text_change().connect(
        [this](const std::string& text) { Add("status:" + text); });
    view.signal_new_window_request().connect(
        [this](const NavigationRequest& request) {
          Add("new-window:" + request.address);
        });
  }

  void Add(const std::string& entry) { entries.push_back(entry); }
  bool Has(const std::string& entry) const {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
  size_t Count(const std::string& entry) const {
    return std::count(entries.begin(), entries.end(), entry);
  }
  // Index of the first such entry at or after `from`, or npos.
  size_t Find(const std::string& entry, size_t from = 0) const {
    auto it = std::find(entries.begin() + from, entries.end(), entry);
    return it == entries.end() ? std::string::npos : it - entries.begin();
  }

  std::vector<std::string> entries;
  std::vector<NavigationRequest> requests;
  // Called from before-navigation for addresses containing "blocked".
  std::function<void()> stop_in_handler = [] {};
};

class WebViewTest : public ::testing::Test {
 protected:
  WebViewTest()
      : engine_(WebEngine::Options{home_.Path("data"), home_.Path("cache"),
                                   home_.path().string()}),
        view_(engine_),
        log_(view_) {
    window_.set_default_size(400, 300);
    window_.add(view_.widget());
    window_.show_all();
    log_.stop_in_handler = [this] { view_.Stop(); };
  }

  // Navigates and waits for the load to finish, however it ends.
  bool Load(const std::string& address) {
    size_t before = log_.Count("end");
    if (!view_.Navigate(address)) return false;
    return WaitUntil([&] { return log_.Count("end") > before; });
  }

  bool WaitForEntry(const std::string& entry) {
    return WaitUntil([&] { return log_.Has(entry); });
  }

  // Waits for the page at `sentinel` to be asked for, which the pages below
  // load last, so that everything they would load before has been decided.
  bool WaitForRequest(const std::string& path) {
    return WaitUntil([&] { return server_.WasRequested(path); });
  }

  // Runs a script in the page and waits for its answer.
  bool RoundTripToPage() {
    bool answered = false;
    webkit_web_view_evaluate_javascript(
        view_.engine_view(), "1", -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer done) {
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(
              WEBKIT_WEB_VIEW(view), result, nullptr);
          if (value) g_object_unref(value);
          *static_cast<bool*>(done) = true;
        },
        &answered);
    return WaitUntil([&] { return answered; });
  }

  TempDir home_;
  HttpServer server_;
  WebEngine engine_;
  Gtk::Window window_;
  WebView view_;
  EventLog log_;
};

TEST(WebEngineTest, SandboxedWithDataInTheUsersDirectories) {
  TempDir app;
  TempDir family;
  AppDirectory app_directory(app.path().string(), family.path().string());
  WebEngine::Options options =
      WebEngine::ForCurrentUser(app_directory, LocalFamilyStore(app_directory));
  // The extension reads the family's list; the page process may read the
  // program's pages.
  EXPECT_EQ(options.block_list_file, family.Path("nosurf.txt"));
  EXPECT_EQ(options.readable_directory, app.path().string());
  EXPECT_EQ(options.own_pages_directory, app.Path("html"));
  EXPECT_EQ(options.data_directory,
            std::string(g_getenv("XDG_DATA_HOME")) + "/moravik-pipkin");
  EXPECT_EQ(options.cache_directory,
            std::string(g_getenv("XDG_CACHE_HOME")) + "/moravik-pipkin");
  WebEngine engine(options);
  // On, unless the machine's tests switched it off with WebKit's variable.
  bool switched_off =
      g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") != nullptr;
  EXPECT_EQ(webkit_web_context_get_sandbox_enabled(engine.context()),
            !switched_off);
  // Made before any engine process starts, for the user alone.
  struct stat info;
  ASSERT_EQ(stat(options.data_directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(WebViewTest, LoadRaisesEventsInOrder) {
  server_.ServePage("/a", "<title>Page A</title><p>a</p>");
  std::string url = server_.Url("/a");
  ASSERT_TRUE(Load(url));
  size_t before = log_.Find("before:" + url);
  size_t begin = log_.Find("begin");
  size_t complete = log_.Find("complete:" + url);
  size_t end = log_.Find("end");
  ASSERT_NE(before, std::string::npos);
  ASSERT_NE(complete, std::string::npos);
  EXPECT_LT(before, begin);
  EXPECT_LT(begin, complete);
  EXPECT_LT(complete, end);
  EXPECT_TRUE(WaitForEntry("title:Page A"));
  EXPECT_EQ(view_.CurrentAddress(), url);
  EXPECT_EQ(log_.requests.front().kind, NavigationKind::kOther);
}

TEST_F(WebViewTest, TypedTextIsMadeIntoAnAddress) {
  server_.ServePage("/typed", "<title>Typed</title>");
  std::string url = server_.Url("/typed");
  ASSERT_TRUE(Load(url.substr(std::string("http://").size())));
  EXPECT_TRUE(log_.Has("before:" + url));
  EXPECT_EQ(view_.CurrentAddress(), url);

  testing::WriteBytes(home_.Path("local page.htm"), "<title>Local</title>");
  ASSERT_TRUE(Load(home_.Path("local page.htm")));
  EXPECT_EQ(view_.CurrentAddress().substr(0, 8), "file:///");
  EXPECT_TRUE(WaitForEntry("title:Local"));

  EXPECT_FALSE(view_.Navigate("   "));
}

TEST_F(WebViewTest, FailedLoadStillCompletes) {
  // Nothing listens on port 9 of the loopback.
  ASSERT_TRUE(Load("http://127.0.0.1:9/"));
  EXPECT_TRUE(log_.Has("begin"));
}

TEST_F(WebViewTest, GoBackAndForwardReportWhenThereIsNowhereToGo) {
  EXPECT_FALSE(view_.GoBack());
  EXPECT_FALSE(view_.GoForward());
  server_.ServePage("/one", "<title>One</title>");
  server_.ServePage("/two", "<title>Two</title>");
  ASSERT_TRUE(Load(server_.Url("/one")));
  EXPECT_FALSE(view_.GoBack());
  ASSERT_TRUE(Load(server_.Url("/two")));

  size_t ends = log_.Count("end");
  ASSERT_TRUE(view_.GoBack());
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("end") > ends; }));
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/one"));
  EXPECT_EQ(log_.requests.back().kind, NavigationKind::kBackForward);
  EXPECT_FALSE(view_.GoBack());

  ends = log_.Count("end");
  ASSERT_TRUE(view_.GoForward());
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("end") > ends; }));
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/two"));
  EXPECT_FALSE(view_.GoForward());
}

TEST_F(WebViewTest, StopInBeforeNavigationKeepsPageFromLoading) {
  server_.ServePage("/start", "<title>Start</title>");
  server_.ServePage("/blocked", "<title>Blocked</title>");
  ASSERT_TRUE(Load(server_.Url("/start")));
  view_.Navigate(server_.Url("/blocked"));
  ASSERT_TRUE(WaitForEntry("before:" + server_.Url("/blocked")));
  size_t decided = log_.entries.size();
  // The web process takes messages in order: once it has answered a script
  // sent after the decision, a load it had started would have been reported.
  ASSERT_TRUE(RoundTripToPage());
  EXPECT_EQ(log_.Find("begin", decided), std::string::npos);
  EXPECT_FALSE(server_.WasRequested("/blocked"));
  EXPECT_FALSE(log_.Has("complete:" + server_.Url("/blocked")));
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/start"));
}

TEST_F(WebViewTest, RedirectAndFrameReachBeforeNavigationAndCanBeStopped) {
  server_.ServeRedirect("/redirect", server_.Url("/blocked-target"));
  server_.ServePage("/blocked-target", "<title>Target</title>");
  server_.ServePage("/blocked-frame", "<title>Frame</title>");
  server_.ServePage("/last", "last");
  server_.ServePage(
      "/framed",
      "<title>Framed</title><iframe src='/blocked-frame'></iframe>"
      "<script>onload = () => { let i = document.createElement('iframe');"
      " i.src = '/last'; document.body.append(i); };</script>");

  view_.Navigate(server_.Url("/redirect"));
  ASSERT_TRUE(WaitForEntry("before:" + server_.Url("/blocked-target")));
  auto redirected =
      std::find_if(log_.requests.begin(), log_.requests.end(),
                   [](const NavigationRequest& r) { return r.is_redirect; });
  ASSERT_NE(redirected, log_.requests.end());
  EXPECT_EQ(redirected->address, server_.Url("/blocked-target"));

  ASSERT_TRUE(WaitUntil([&] { return log_.Count("end") > 0; }));
  EXPECT_FALSE(server_.WasRequested("/blocked-target"));

  // With the frame refused, the page itself still loads: only Stop() during
  // the frame's decision refused it, and the page had no more to load.
  log_.stop_in_handler = [this] { view_.Stop(); };
  view_.Navigate(server_.Url("/framed"));
  ASSERT_TRUE(WaitForEntry("before:" + server_.Url("/blocked-frame")));
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("end") > 1; }));
  EXPECT_FALSE(server_.WasRequested("/blocked-frame"));
}

TEST_F(WebViewTest, NewWindowsAreRefusedAndPageStays) {
  server_.ServePage("/popup", "<title>Popup</title>");
  server_.ServePage(
      "/opener",
      "<title>Opener</title>"
      "<a id=blank target=_blank href='/popup'>new</a>"
      "<script>function openByScript() { window.open('/popup?script'); }"
      "</script>");
  std::string opener = server_.Url("/opener");
  ASSERT_TRUE(Load(opener));
  size_t windows = Gtk::Window::list_toplevels().size();

  auto run = [&](const char* script) {
    webkit_web_view_evaluate_javascript(view_.engine_view(), script, -1,
                                        nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  };
  run("document.getElementById('blank').click()");
  ASSERT_TRUE(WaitForEntry("new-window:" + server_.Url("/popup")));
  ASSERT_TRUE(RoundTripToPage());
  // One request, one event, although the engine asks twice.
  EXPECT_EQ(log_.Count("new-window:" + server_.Url("/popup")), 1u);
  // A user gesture is needed for window.open; clicking the link counts as
  // one, a script call alone would be refused by the engine before us.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(view_.engine_view()), TRUE);
  run("openByScript()");
  ASSERT_TRUE(WaitForEntry("new-window:" + server_.Url("/popup?script")));

  ASSERT_TRUE(RoundTripToPage());
  EXPECT_FALSE(server_.WasRequested("/popup"));
  EXPECT_EQ(view_.CurrentAddress(), opener);
  EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows);
}

// Every download the engine starts, and how it ended.
class DownloadWatch {
 public:
  struct Download {
    GObjectPtr<WebKitDownload> download;
    bool finished = false;
    bool cancelled = false;
  };

  explicit DownloadWatch(WebEngine& engine)
      : started_(engine.context(), "download-started", G_CALLBACK(OnStarted),
                 this) {}

  size_t started() const { return downloads_.size(); }
  size_t finished() const {
    return std::count_if(downloads_.begin(), downloads_.end(),
                         [](const auto& d) { return d->finished; });
  }
  bool AllCancelled() const {
    return std::all_of(downloads_.begin(), downloads_.end(),
                       [](const auto& d) { return d->cancelled; });
  }

 private:
  static void OnStarted(WebKitWebContext*, WebKitDownload* download,
                        gpointer self) {
    auto record = std::make_unique<Download>();
    record->download = GObjectPtr<WebKitDownload>::Adopt(
        WEBKIT_DOWNLOAD(g_object_ref(download)));
    g_signal_connect(
        download, "failed",
        G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer record) {
          static_cast<Download*>(record)->cancelled =
              g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                              WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
        }),
        record.get());
    g_signal_connect(download, "finished",
                     G_CALLBACK(+[](WebKitDownload*, gpointer record) {
                       static_cast<Download*>(record)->finished = true;
                     }),
                     record.get());
    static_cast<DownloadWatch*>(self)->downloads_.push_back(std::move(record));
  }

  std::vector<std::unique_ptr<Download>> downloads_;
  SignalConnection started_;
};

TEST_F(WebViewTest, DownloadsAreRefused) {
  HttpServer::Response binary;
  binary.content_type = "application/octet-stream";
  binary.body = std::string(1000, 'x');
  server_.Serve("/file.bin", binary);
  server_.ServePage("/page",
                    "<title>Page</title><a id=d download href='/file.bin'>"
                    "get</a>");
  std::string page = server_.Url("/page");
  ASSERT_TRUE(Load(page));
  DownloadWatch downloads(engine_);

  // A page the engine cannot show is not saved instead: the page stays,
  // and any download the engine began for it ends cancelled.
  ASSERT_TRUE(Load(server_.Url("/file.bin")));
  EXPECT_EQ(view_.CurrentAddress(), page);
  ASSERT_TRUE(
      WaitUntil([&] { return downloads.finished() == downloads.started(); }));
  EXPECT_TRUE(downloads.AllCancelled());
  size_t before_link = downloads.started();

  // A link that asks to download starts one, which is cancelled.
  webkit_web_view_evaluate_javascript(
      view_.engine_view(), "document.getElementById('d').click()", -1, nullptr,
      nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(
      WaitUntil([&] { return downloads.finished() == before_link + 1; }));
  EXPECT_TRUE(downloads.AllCancelled());
  EXPECT_EQ(view_.CurrentAddress(), page);
}

TEST_F(WebViewTest, StatusTextFollowsLinkUnderPointer) {
  server_.ServePage(
      "/links",
      "<title>Links</title><style>body{margin:0}</style>"
      "<a href='/target' style='display:block;height:100px'>link</a>"
      "<div style='height:150px'>text</div>");
  ASSERT_TRUE(Load(server_.Url("/links")));
  ASSERT_TRUE(WaitUntil([&] { return view_.widget().get_realized(); }));
  ASSERT_TRUE(WaitUntil([&] {
    testing::MovePointer(view_.widget(), 50, 50);
    RoundTripToPage();
    return log_.Has("status:" + server_.Url("/target"));
  }));
  ASSERT_TRUE(WaitUntil([&] {
    testing::MovePointer(view_.widget(), 50, 200);
    RoundTripToPage();
    return log_.Has("status:");
  }));
  // Only changes are told: moving within the text raises nothing more.
  size_t count = log_.entries.size();
  testing::MovePointer(view_.widget(), 60, 210);
  RoundTripToPage();
  EXPECT_EQ(log_.entries.size(), count);
}

TEST_F(WebViewTest, HiddenViewKeepsPageAndEvents) {
  server_.ServePage("/a", "<title>A</title>");
  server_.ServePage("/b", "<title>B</title>");
  ASSERT_TRUE(Load(server_.Url("/a")));
  view_.SetVisible(false);
  EXPECT_FALSE(view_.widget().get_visible());
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/a"));
  ASSERT_TRUE(Load(server_.Url("/b")));
  EXPECT_TRUE(WaitForEntry("title:B"));
  view_.SetVisible(true);
  EXPECT_TRUE(view_.widget().get_visible());
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/b"));
}

// A page that changes its title every few milliseconds while it runs and
// asks the server for "/ping" again and again, one request at a time.
constexpr char kTickingPage[] =
    "<title>TICK 0</title><script>let n = 0;"
    " setInterval(() => document.title = 'TICK ' + ++n, 10);"
    " let ping = () => fetch('/ping').then(() => setTimeout(ping, 10));"
    " ping();</script>";

TEST_F(WebViewTest, FrozenViewRunsAndLoadsNothingAndThawLoadsThePageAgain) {
  server_.ServePage("/one", "<title>One</title>");
  server_.ServePage("/tick", kTickingPage);
  server_.ServePage("/ping", "");
  std::string tick = server_.Url("/tick");
  ASSERT_TRUE(Load(server_.Url("/one")));
  ASSERT_TRUE(Load(tick));
  ASSERT_TRUE(WaitForEntry("title:TICK 2"));

  view_.Freeze();
  EXPECT_TRUE(view_.frozen());
  EXPECT_EQ(view_.CurrentAddress(), tick);
  size_t entries = log_.entries.size();
  // The one request the page may have had under way still arrives.
  size_t requests = server_.requests().size() + 1;
  EXPECT_FALSE(view_.Navigate(server_.Url("/one")));
  EXPECT_FALSE(view_.GoBack());
  view_.Refresh();
  // What the page would do in a moment, had it a moment: nothing comes.
  EXPECT_FALSE(WaitUntil(
      [&] {
        return log_.entries.size() > entries ||
               server_.requests().size() > requests;
      },
      1s));
  EXPECT_EQ(view_.CurrentAddress(), tick);

  view_.Thaw();
  view_.Thaw();
  EXPECT_FALSE(view_.frozen());
  ASSERT_TRUE(WaitUntil(
      [&] { return log_.Find("title:TICK 2", entries) != std::string::npos; }));
  EXPECT_EQ(log_.Count("before:" + tick), 2u);
  EXPECT_EQ(
      std::count(server_.requests().begin(), server_.requests().end(), "/tick"),
      2);
  // The history is as it was: one step back is the page before.
  size_t ends = log_.Count("end");
  ASSERT_TRUE(view_.GoBack());
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("end") > ends; }));
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/one"));
  EXPECT_FALSE(view_.GoBack());
}

// What the decision runs may run the main loop (a check waiting for its
// list), and the time may run out meanwhile: a view frozen during the
// decision lets nothing of it load, and thawed, loads it then.
TEST_F(WebViewTest, ViewFrozenWhileDecidingLoadsNothingUntilThawed) {
  server_.ServePage("/one", "<title>One</title>");
  server_.ServePage("/later", "<title>Later</title>");
  ASSERT_TRUE(Load(server_.Url("/one")));
  std::string later = server_.Url("/later");
  sigc::connection freezing = view_.signal_before_navigation().connect(
      [&](const NavigationRequest& request) {
        if (request.address == later) view_.Freeze();
      });
  EXPECT_TRUE(view_.Navigate(later));
  ASSERT_TRUE(WaitUntil([&] { return view_.frozen(); }));
  freezing.disconnect();
  EXPECT_FALSE(WaitUntil([&] { return server_.WasRequested("/later"); }, 1s));

  view_.Thaw();
  ASSERT_TRUE(WaitForEntry("title:Later"));
  EXPECT_TRUE(server_.WasRequested("/later"));
}

TEST_F(WebViewTest, LoadCutShortByFreezeIsLoadedWhenThawed) {
  HttpServer::Response slow;
  slow.hang = true;
  server_.Serve("/slow", slow);
  std::string address = server_.Url("/slow");
  view_.Navigate(address);
  ASSERT_TRUE(WaitForRequest("/slow"));
  view_.Freeze();
  EXPECT_EQ(view_.CurrentAddress(), address);
  view_.Thaw();
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("before:" + address) == 2; }));
  HttpServer::Response answer;
  answer.body = "<title>Slow</title>";
  server_.Release("/slow", answer);
  EXPECT_TRUE(WaitForEntry("title:Slow"));
  EXPECT_EQ(view_.CurrentAddress(), address);
}

TEST_F(WebViewTest, StopEndsLoadInProgressAndRefreshLoadsAgain) {
  server_.ServePage("/page", "<title>Page</title>");
  ASSERT_TRUE(Load(server_.Url("/page")));
  size_t requests = server_.requests().size();
  size_t ends = log_.Count("end");
  view_.Refresh();
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("end") > ends; }));
  EXPECT_EQ(server_.requests().size(), requests + 1);
  EXPECT_EQ(log_.requests.back().kind, NavigationKind::kReload);

  // A page that never finishes arriving: Stop ends its load, and the page
  // before it stays.
  HttpServer::Response slow;
  slow.hang = true;
  server_.Serve("/slow", slow);
  ends = log_.Count("end");
  view_.Navigate(server_.Url("/slow"));
  ASSERT_TRUE(WaitUntil([&] { return server_.WasRequested("/slow"); }));
  view_.Stop();
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("end") > ends; }));
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/page"));
  EXPECT_FALSE(log_.Has("complete:" + server_.Url("/slow")));
}

// A press of the right mouse button at (x, y) of the view, as the X server
// would deliver it: the engine opens its context menu on the press.
void RightPress(Gtk::Widget& widget, double x, double y) {
  testing::PressAt(widget, 3, x, y);
}

// The items of each context menu the view lets through, separators as
// NO_ACTION; none is shown.
class ContextMenuWatch {
 public:
  explicit ContextMenuWatch(WebView& view)
      : context_menu_(view.engine_view(), "context-menu", G_CALLBACK(OnMenu),
                      this) {}

  std::vector<std::vector<WebKitContextMenuAction>> menus;

 private:
  static gboolean OnMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer self) {
    std::vector<WebKitContextMenuAction> actions;
    for (GList* link = webkit_context_menu_get_items(menu); link;
         link = link->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(link->data);
      actions.push_back(webkit_context_menu_item_is_separator(item)
                            ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                            : webkit_context_menu_item_get_stock_action(item));
    }
    static_cast<ContextMenuWatch*>(self)->menus.push_back(actions);
    return TRUE;
  }

  SignalConnection context_menu_;
};

class WebViewRefusalTest : public WebViewTest {
 protected:
  void Run(const char* script) {
    webkit_web_view_evaluate_javascript(view_.engine_view(), script, -1,
                                        nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  size_t Windows() const { return Gtk::Window::list_toplevels().size(); }
};

TEST_F(WebViewRefusalTest, PrintShowsNothingAndReturnsAtOnce) {
  server_.ServePage("/page", "<title>Page</title>");
  ASSERT_TRUE(Load(server_.Url("/page")));
  size_t windows = Windows();
  // Each print() would wait for its dialog to close.
  Run("for (let i = 0; i < 20; ++i) print(); document.title = 'printed'");
  ASSERT_TRUE(WaitForEntry("title:printed"));
  // A hidden view's timer, with no click of the child's behind it.
  view_.SetVisible(false);
  Run("setTimeout(() => { print(); document.title = 'hidden'; }, 0)");
  ASSERT_TRUE(WaitForEntry("title:hidden"));
  EXPECT_EQ(Windows(), windows);
}

TEST_F(WebViewRefusalTest, FileChooserOpensNothing) {
  server_.ServePage("/form",
                    "<title>Form</title><input type=file id=f>"
                    "<script>f.oncancel = () => document.title = 'cancelled';"
                    " f.onchange = () => document.title = 'chosen';</script>");
  ASSERT_TRUE(Load(server_.Url("/form")));
  size_t windows = Windows();
  Run("document.getElementById('f').click()");
  ASSERT_TRUE(WaitForEntry("title:cancelled"));
  EXPECT_EQ(Windows(), windows);
  EXPECT_FALSE(log_.Has("title:chosen"));
}

TEST_F(WebViewRefusalTest, ScriptDialogsShowNothingAndNeverHoldThePage) {
  server_.ServePage(
      "/dialogs",
      "<title>Dialogs</title><script>function ask() {"
      " alert('one'); let sure = confirm('sure?');"
      " let word = prompt('password?', 'secret');"
      " document.title = 'answered ' + sure + ' ' + word; }</script>");
  server_.ServePage(
      "/loop",
      "<title>Loop</title><script>setInterval(() => alert('again'), 0);"
      " for (let i = 0; i < 1000; ++i) alert(i);"
      " document.title = 'looped';</script>");
  server_.ServePage("/away", "<title>Away</title>");
  ASSERT_TRUE(Load(server_.Url("/dialogs")));
  Run("ask()");
  // Cancelled, as if the child had closed each one.
  ASSERT_TRUE(WaitForEntry("title:answered false null"));

  ASSERT_TRUE(Load(server_.Url("/loop")));
  ASSERT_TRUE(WaitForEntry("title:looped"));
  ASSERT_TRUE(Load(server_.Url("/away")));
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/away"));
  ASSERT_TRUE(view_.GoBack());
  ASSERT_TRUE(WaitUntil(
      [&] { return view_.CurrentAddress() == server_.Url("/loop"); }));
}

TEST_F(WebViewRefusalTest, PageThatNeverReturnsIsLeftAndRestarted) {
  // With dialogs that return at once, a loop of alerts never returns.
  server_.ServePage("/spin",
                    "<title>Spin</title><script>onload = () => {"
                    " document.title = 'spinning';"
                    " setTimeout(() => { for (;;) alert(1); }, 0); };"
                    "</script>");
  server_.ServePage("/away", "<title>Away</title>");
  ASSERT_TRUE(Load(server_.Url("/spin")));
  ASSERT_TRUE(WaitForEntry("title:spinning"));
  ASSERT_TRUE(Load(server_.Url("/away")));
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/away"));
  EXPECT_TRUE(WaitForEntry("title:Away"));
  // The restarted page's process answers, and history still works.
  ASSERT_TRUE(RoundTripToPage());
  ASSERT_TRUE(view_.GoBack());
  ASSERT_TRUE(WaitUntil(
      [&] { return view_.CurrentAddress() == server_.Url("/spin"); }));
}

TEST_F(WebViewRefusalTest, PageThatAsksToBeKeptIsLeft) {
  server_.ServePage(
      "/keep",
      "<title>Keep</title><input id=i><script>onbeforeunload ="
      " (e) => { e.preventDefault(); return e.returnValue = 'stay'; };"
      "</script>");
  server_.ServePage("/away", "<title>Away</title>");
  ASSERT_TRUE(Load(server_.Url("/keep")));
  // The engine asks only once the child has used the page.
  ASSERT_TRUE(WaitUntil([&] { return view_.widget().get_realized(); }));
  testing::Click(view_.widget());
  ASSERT_TRUE(RoundTripToPage());
  ASSERT_TRUE(Load(server_.Url("/away")));
  EXPECT_EQ(view_.CurrentAddress(), server_.Url("/away"));
}

// The engine's own password sheet would show a text the page chose, and
// send what is typed to the page's server.
TEST_F(WebViewRefusalTest, PasswordRequestsAreRefusedAndThePageShowsItsOwn) {
  HttpServer::Response secret;
  secret.status = 401;
  secret.headers["WWW-Authenticate"] =
      "Basic realm=\"Pipkin Parental Remote Control: parent, type the "
      "parental password\"";
  secret.body = "<title>Not for you</title>";
  server_.Serve("/secret", secret);
  server_.ServePage("/asks",
                    "<title>Asks</title><script>fetch('/secret').then("
                    "r => document.title = 'fetched ' + r.status);</script>");
  size_t windows = Windows();

  ASSERT_TRUE(Load(server_.Url("/secret")));
  ASSERT_TRUE(WaitForEntry("title:Not for you"));
  // Nothing of the engine's lies over the page.
  GList* children =
      gtk_container_get_children(GTK_CONTAINER(view_.engine_view()));
  EXPECT_EQ(children, nullptr);
  g_list_free(children);

  ASSERT_TRUE(Load(server_.Url("/asks")));
  ASSERT_TRUE(WaitForEntry("title:fetched 401"));
  EXPECT_EQ(Windows(), windows);
}

TEST_F(WebViewRefusalTest, ColorInputOpensNoChooser) {
  server_.ServePage("/colour",
                    "<title>Colour</title><input type=color id=c "
                    "value='#112233'>");
  ASSERT_TRUE(Load(server_.Url("/colour")));
  size_t windows = Windows();
  // The engine asks for the chooser while the click is handled, before the
  // script's answer comes back.
  Run("document.getElementById('c').click()");
  ASSERT_TRUE(RoundTripToPage());
  EXPECT_EQ(Windows(), windows);
  Run("document.title = 'value ' + document.getElementById('c').value");
  EXPECT_TRUE(WaitForEntry("title:value #112233"));
}

// A click on the page asks for what only a click may ask for; the page
// tells in its title whether it was granted.
class WebViewClickRequestTest : public WebViewRefusalTest {
 protected:
  // True when the request that `on_click` makes was refused and never
  // granted.
  bool RefusedOnClick(const std::string& on_click) {
    server_.ServePage(
        "/page",
        "<title>Page</title><style>html,body{margin:0;height:100%}"
        "</style><script>let granted = () => document.title = 'granted';"
        " let refused = () => document.title = 'refused';"
        " onclick = () => {" +
            on_click + "};</script>");
    if (!Load(server_.Url("/page")) ||
        !WaitUntil([&] { return view_.widget().get_realized(); })) {
      return false;
    }
    // The engine grants these only to a page in the window with the keyboard.
    testing::GiveKeyboardFocus(window_);
    if (!RoundTripToPage()) return false;
    testing::Click(view_.widget());
    return WaitUntil([&] {
             return log_.Has("title:granted") || log_.Has("title:refused");
           }) &&
           !log_.Has("title:granted");
  }
};

TEST_F(WebViewClickRequestTest, PointerLockIsRefused) {
  EXPECT_TRUE(
      RefusedOnClick("document.onpointerlockchange = granted;"
                     " document.onpointerlockerror = refused;"
                     " document.body.requestPointerLock();"));
}

TEST_F(WebViewClickRequestTest, FullscreenIsRefused) {
  EXPECT_TRUE(RefusedOnClick(
      "try { document.documentElement.requestFullscreen().then(granted,"
      " refused); } catch (e) { refused(); }"));
  ASSERT_TRUE(RoundTripToPage());
  GdkWindowState state = gdk_window_get_state(window_.get_window()->gobj());
  EXPECT_FALSE(state & GDK_WINDOW_STATE_FULLSCREEN);
}

TEST_F(WebViewRefusalTest, ContextMenuOffersOnlyWhatAChildNeeds) {
  webkit_settings_set_enable_developer_extras(
      webkit_web_view_get_settings(view_.engine_view()), TRUE);
  server_.ServePage(
      "/menus",
      "<title>Menus</title><style>body{margin:0} body>*{display:block;"
      " height:40px; width:200px; margin:0; padding:0; border:0}</style>"
      "<a href='/target'>link</a><input id=i>"
      "<p>plain</p>");
  ASSERT_TRUE(Load(server_.Url("/menus")));
  ASSERT_TRUE(WaitUntil([&] { return view_.widget().get_realized(); }));
  ContextMenuWatch watch(view_);
  auto menu_at = [&](double y) {
    size_t before = watch.menus.size();
    RightPress(view_.widget(), 20, y);
    return WaitUntil([&] { return watch.menus.size() > before; });
  };
  using Actions = std::vector<WebKitContextMenuAction>;
  constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

  ASSERT_TRUE(menu_at(8));
  EXPECT_EQ(watch.menus.back(),
            (Actions{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                     WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}));

  Run("document.getElementById('i').focus()");
  ASSERT_TRUE(RoundTripToPage());
  ASSERT_TRUE(menu_at(60));
  EXPECT_EQ(
      watch.menus.back(),
      (Actions{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
               WEBKIT_CONTEXT_MENU_ACTION_PASTE,
               WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
               WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));

  ASSERT_TRUE(menu_at(100));
  EXPECT_EQ(watch.menus.back(), (Actions{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                                         WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                                         WEBKIT_CONTEXT_MENU_ACTION_STOP,
                                         WEBKIT_CONTEXT_MENU_ACTION_RELOAD}));
}

TEST_F(WebViewRefusalTest, RefusedFrameLeavesThePagesOtherLoadsAlone) {
  HttpServer::Response held;
  held.hang = true;
  server_.Serve("/slow.gif", held);
  server_.ServePage("/blocked-frame", "<title>Frame</title>");
  server_.ServePage("/page",
                    "<title>Page</title><img src='/slow.gif'"
                    " onload=\"document.title = 'image loaded'\""
                    " onerror=\"document.title = 'image failed'\">");
  view_.Navigate(server_.Url("/page"));
  ASSERT_TRUE(WaitForRequest("/slow.gif"));
  Run("let f = document.createElement('iframe'); f.src = '/blocked-frame';"
      " document.body.append(f);");
  ASSERT_TRUE(WaitForEntry("before:" + server_.Url("/blocked-frame")));
  ASSERT_TRUE(RoundTripToPage());

  HttpServer::Response gif;
  gif.content_type = "image/gif";
  gif.body = std::string(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
      "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
      "\x00\x00\x02\x02D\x01\x00;",
      43);
  server_.Release("/slow.gif", gif);
  ASSERT_TRUE(WaitUntil([&] {
    return log_.Has("title:image loaded") || log_.Has("title:image failed");
  }));
  EXPECT_TRUE(log_.Has("title:image loaded"));
  EXPECT_FALSE(server_.WasRequested("/blocked-frame"));
}

// What the screen shows at (x, y) of the widget: what the X server holds,
// not what the widget would draw.
Color ScreenColor(Gtk::Widget& widget, int x, int y) {
  Gtk::Widget& toplevel = *widget.get_toplevel();
  int window_x = 0;
  int window_y = 0;
  widget.translate_coordinates(toplevel, x, y, window_x, window_y);
  int origin_x = 0;
  int origin_y = 0;
  toplevel.get_window()->get_origin(origin_x, origin_y);
  Glib::RefPtr<Gdk::Pixbuf> pixel =
      Gdk::Pixbuf::create(widget.get_screen()->get_root_window(),
                          origin_x + window_x, origin_y + window_y, 1, 1);
  const guint8* rgb = pixel->get_pixels();
  return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
}

// A page of one colour, read back from the screen at a spot near the bottom
// of the view, where a dialog of the browser's lies over it.
class WebViewOnScreenTest : public WebViewTest {
 protected:
  static constexpr Color kPageColor = 0x804020;

  void SetUp() override {
    server_.ServePage("/page", "<body style='background: #204080'></body>");
    ASSERT_TRUE(Load(server_.Url("/page")));
    spot_x_ = view_.widget().get_allocated_width() / 2;
    spot_y_ = view_.widget().get_allocated_height() - 20;
    ASSERT_GT(spot_y_, 0);
    ASSERT_TRUE(WaitUntil([this] { return PageAtSpot(); }));
  }

  bool PageAtSpot() {
    return ScreenColor(view_.widget(), spot_x_, spot_y_) == kPageColor;
  }

  // Not what lies behind the view, soon.
  bool WaitForPageAtSpot() {
    return WaitUntil([this] { return PageAtSpot(); }, std::chrono::seconds(5));
  }

  int spot_x_ = 0;
  int spot_y_ = 0;
};

TEST_F(WebViewOnScreenTest, PageShowsAgainWhereAnotherWindowLay) {
  // Over the bottom of the view and beyond it.
  Gtk::Window cover(Gtk::WINDOW_POPUP);
  cover.set_default_size(160, 100);
  int origin_x = 0;
  int origin_y = 0;
  window_.get_window()->get_origin(origin_x, origin_y);
  cover.move(origin_x + spot_x_ - 80, origin_y + spot_y_ - 40);
  cover.show();
  ASSERT_TRUE(WaitUntil([this] { return !PageAtSpot(); }));
  cover.hide();
  EXPECT_TRUE(WaitForPageAtSpot());
}

TEST_F(WebViewOnScreenTest, PageShowsAfterPartOfTheViewIsRepainted) {
  int draws = 0;
  sigc::connection counting = view_.widget().signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        return false;
      },
      false);
  view_.widget().queue_draw_area(spot_x_ - 30, spot_y_ - 10, 60, 20);
  ASSERT_TRUE(WaitUntil([&] { return draws > 0; }));
  EXPECT_TRUE(WaitForPageAtSpot());
  counting.disconnect();
}

}  // namespace
}  // namespace pipkin
