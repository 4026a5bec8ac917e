#ifndef PIPKIN_WEBVIEW_WEB_VIEW_H_
#define PIPKIN_WEBVIEW_WEB_VIEW_H_

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"
#include "webview/web_engine.h"

namespace pipkin {

enum class NavigationKind {
  kLinkClicked,
  kFormSubmitted,
  kBackForward,
  kReload,
  kFormResubmitted,
  kOther
};

// What a before-navigation or new-window event tells about the navigation.
struct NavigationRequest {
  std::string address;
  // The frame name the page asked for ("_blank" for a new window); empty for
  // ordinary navigations.
  std::string target_frame;
  NavigationKind kind = NavigationKind::kOther;
  bool is_redirect = false;
};

// A page the main frame committed, with the address the engine committed.
struct CommittedPage {
  std::string address;
  // The engine's own page in place of the address's, such as the one that
  // says the load failed: nothing of the address was shown.
  bool engine_page = false;
};

// Requests of the page to one host that the web process refused: how many
// since the last report, and one of their addresses.
struct RefusedRequests {
  std::string host;
  std::string address;
  int64_t count = 0;
};

// One web view and the small set of operations and events the browser needs
// of it. Every navigation the engine considers, in the main frame or in a
// frame, by link, script, redirect or history, raises before-navigation
// first; Stop() from inside that event keeps that navigation from being
// loaded at all and leaves the page's other loads alone.
//
// Nothing in the view leads out of it: printing, file and colour choosers,
// script dialogs, the engine's password sheet, every permission a page asks
// for (pointer lock among them), fullscreen and drops from other programs
// are refused, and the context menu offers only what a child needs (see
// child_context_menu.h).
class WebView {
 public:
  explicit WebView(WebEngine& engine);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  Gtk::Widget& widget() { return *widget_; }
  WebKitWebView* engine_view() const { return view_.get(); }

  // Starts loading what a person typed (see ReadTypedAddress). False when
  // nothing is loaded: the text gives no address, or its scheme is refused,
  // which raises address-refused, or the view is frozen.
  bool Navigate(const std::string& address);
  // False, doing nothing, when there is no page to go to or the view is
  // frozen.
  bool GoBack();
  bool GoForward();
  // Inside before-navigation: refuses that navigation only. At other times:
  // stops every load of the page.
  void Stop();
  // Does nothing while the view is frozen.
  void Refresh();
  // A hidden view keeps its page and goes on raising its events.
  void SetVisible(bool visible);
  // Silences every sound of the page, or lets it sound again.
  void SetMuted(bool muted);

  // Nothing of the page runs, loads or changes while the view is frozen:
  // its process is ended, no title change is raised and every request to
  // load is refused. Thaw() loads the page of the moment of Freeze() again,
  // as a navigation like any other, with the page's history kept. Both do
  // nothing when the view already is so.
  void Freeze();
  void Thaw();
  bool frozen() const { return frozen_; }

  // While frozen, the page that Thaw() loads again.
  std::string CurrentAddress() const;
  bool IsLoading() const;

  // The events, raised on the user-interface thread.
  sigc::signal<void(const NavigationRequest&)>& signal_before_navigation() {
    return before_navigation_;
  }
  sigc::signal<void(const std::string&)>& signal_navigation_complete() {
    return navigation_complete_;
  }
  sigc::signal<void(const std::string&)>& signal_status_text_change() {
    return status_text_change_;
  }
  sigc::signal<void()>& signal_download_begin() { return download_begin_; }
  sigc::signal<void()>& signal_download_complete() {
    return download_complete_;
  }
  // Raised for every attempt to open a new window; none is ever opened.
  sigc::signal<void(const NavigationRequest&)>& signal_new_window_request() {
    return new_window_request_;
  }
  sigc::signal<void(const std::string&)>& signal_title_change() {
    return title_change_;
  }
  // Navigate() was given an address whose scheme is refused (javascript:,
  // data:, ...); the text as given.
  sigc::signal<void(const std::string&)>& signal_address_refused() {
    return address_refused_;
  }
  // Raised with navigation complete, which also follows a page of the
  // engine's own.
  sigc::signal<void(const CommittedPage&)>& signal_page_committed() {
    return page_committed_;
  }
  // The web process refused requests of the page, told a moment after.
  sigc::signal<void(const std::vector<RefusedRequests>&)>&
  signal_requests_refused() {
    return requests_refused_;
  }
  // Navigate() was given an address while the view was frozen.
  sigc::signal<void(const std::string&)>& signal_refused_while_frozen() {
    return refused_while_frozen_;
  }

 private:
  static gboolean OnDecidePolicy(WebKitWebView* view,
                                 WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view,
                             WebKitNavigationAction* action, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event,
                            gpointer self);
  static void OnMouseTargetChanged(WebKitWebView* view,
                                   WebKitHitTestResult* hit, guint modifiers,
                                   gpointer self);
  static void OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view,
                                     WebKitWebProcessTerminationReason,
                                     gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event,
                               const char* failing_uri, GError* error,
                               gpointer self);
  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message,
                                gpointer self);
  static gboolean OnPrint(WebKitWebView* view, WebKitPrintOperation*,
                          gpointer self);
  static gboolean OnRunFileChooser(WebKitWebView* view,
                                   WebKitFileChooserRequest* request,
                                   gpointer self);
  static gboolean OnAuthenticate(WebKitWebView* view,
                                 WebKitAuthenticationRequest* request,
                                 gpointer self);
  static gboolean OnRunColorChooser(WebKitWebView* view,
                                    WebKitColorChooserRequest* request,
                                    gpointer self);
  static gboolean OnPermissionRequest(WebKitWebView* view,
                                      WebKitPermissionRequest* request,
                                      gpointer self);
  static gboolean OnEnterFullscreen(WebKitWebView* view, gpointer self);
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu,
                                GdkEvent*, WebKitHitTestResult*, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView* view,
                                 WebKitScriptDialog* dialog, gpointer self);
  static gboolean OnDragMotion(GtkWidget* view, GdkDragContext* context, gint,
                               gint, guint time, gpointer self);
  static gboolean OnDragDrop(GtkWidget* view, GdkDragContext* context, gint,
                             gint, guint time, gpointer self);
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cairo, gpointer self);

  void DecideNavigation(WebKitNavigationPolicyDecision* decision);
  // Runs `request` and watches for the page's process to take it up; one
  // that neither loads nor answers a script is ended and the request made
  // again.
  void RequestWithWatch(std::function<void()> request);
  // Runs `request` once the page's process follows the engine's policy as
  // it stands, at once when it is known to; a later request, Stop() or
  // Freeze() drops it. A process that cannot be asked (none yet, or ended)
  // gets the policy in force when it starts.
  void AfterPolicyFollowed(std::function<void()> request);
  void CancelPolicySync();
  static void OnPolicyFollowed(GObject* view, GAsyncResult* result,
                               gpointer self);
  bool OnWatchExpired();
  bool OnProbeExpired();
  void EndWatch();

  WebEngine& engine_;
  GObjectPtr<WebKitWebView> view_;
  Gtk::Widget* widget_ = nullptr;  // gtkmm's wrapper, owned by the view.
  // Set while before-navigation is being raised; Stop() then marks the
  // navigation to be refused.
  bool deciding_ = false;
  bool stop_requested_ = false;
  std::string status_text_;
  // The request the watch waits on, its timeout, and the script sent to
  // the page's process when the timeout passed.
  std::function<void()> watched_request_;
  sigc::connection watch_;
  GObjectPtr<GCancellable> probe_;
  // The version of the engine's policy that the page's process said it
  // follows, and the request waiting for its answer.
  uint64_t followed_policy_ = 0;
  // Whether a process holds the page: none before the first commit, or
  // once it ended. A message to the page would then wait for the next
  // process, which starts with the policy in force anyway.
  bool page_process_ = false;
  GObjectPtr<GCancellable> policy_sync_;
  std::function<void()> after_policy_;
  // Set from a repaint of part of the view until the whole has been.
  bool repainting_whole_ = false;
  bool frozen_ = false;
  std::string frozen_address_;
  // The address of the last load that failed, whose commit that follows is
  // the engine's page saying so; until a navigation to it is decided.
  std::string failed_address_;

  sigc::signal<void(const NavigationRequest&)> before_navigation_;
  sigc::signal<void(const std::string&)> navigation_complete_;
  sigc::signal<void(const std::string&)> status_text_change_;
  sigc::signal<void()> download_begin_;
  sigc::signal<void()> download_complete_;
  sigc::signal<void(const NavigationRequest&)> new_window_request_;
  sigc::signal<void(const std::string&)> title_change_;
  sigc::signal<void(const std::string&)> address_refused_;
  sigc::signal<void(const CommittedPage&)> page_committed_;
  sigc::signal<void(const std::vector<RefusedRequests>&)> requests_refused_;
  sigc::signal<void(const std::string&)> refused_while_frozen_;

  // Declared last: disconnected first, while the handlers' state is alive.
  SignalConnection decide_policy_;
  SignalConnection create_;
  SignalConnection load_changed_;
  SignalConnection mouse_target_changed_;
  SignalConnection title_changed_;
  SignalConnection web_process_terminated_;
  SignalConnection load_failed_;
  SignalConnection user_message_;
  SignalConnection print_;
  SignalConnection run_file_chooser_;
  SignalConnection authenticate_;
  SignalConnection run_color_chooser_;
  SignalConnection permission_request_;
  SignalConnection enter_fullscreen_;
  SignalConnection context_menu_;
  SignalConnection script_dialog_;
  SignalConnection drag_motion_;
  SignalConnection drag_drop_;
  SignalConnection draw_;
};

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_WEB_VIEW_H_
