#include "webview/web_view.h"

#include <algorithm>

#include "webextension/extension_messages.h"
#include "webview/child_context_menu.h"
#include "webview/typed_address.h"

namespace pipkin {
namespace {

// A navigation the child asked for that has neither begun to show nor
// ended after this long, while the page's process also leaves a script
// unanswered this long, is held by the page itself: a script that never
// returns, such as a loop of alerts that return at once.
constexpr unsigned kUnansweredAfterMs = 3000;
constexpr unsigned kProbeAnswerMs = 1000;

NavigationKind KindOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationKind::kLinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationKind::kFormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationKind::kBackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationKind::kReload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::kFormResubmitted;
    default:
      return NavigationKind::kOther;
  }
}

NavigationRequest RequestOf(WebKitNavigationAction* action) {
  NavigationRequest request;
  WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
  const char* uri = uri_request ? webkit_uri_request_get_uri(uri_request) : "";
  request.address = uri ? uri : "";
  const char* frame_name = webkit_navigation_action_get_frame_name(action);
  request.target_frame = frame_name ? frame_name : "";
  request.kind = KindOf(webkit_navigation_action_get_navigation_type(action));
  request.is_redirect = webkit_navigation_action_is_redirect(action);
  return request;
}

}  // namespace

WebView::WebView(WebEngine& engine)
    : engine_(engine),
      view_(GObjectPtr<WebKitWebView>::Sink(
          WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(engine.context())))),
      widget_(Glib::wrap(GTK_WIDGET(view_.get()))),
      decide_policy_(view_.get(), "decide-policy", G_CALLBACK(OnDecidePolicy),
                     this),
      create_(view_.get(), "create", G_CALLBACK(OnCreate), this),
      load_changed_(view_.get(), "load-changed", G_CALLBACK(OnLoadChanged),
                    this),
      mouse_target_changed_(view_.get(), "mouse-target-changed",
                            G_CALLBACK(OnMouseTargetChanged), this),
      title_changed_(view_.get(), "notify::title", G_CALLBACK(OnTitleChanged),
                     this),
      web_process_terminated_(view_.get(), "web-process-terminated",
                              G_CALLBACK(OnWebProcessTerminated), this),
      load_failed_(view_.get(), "load-failed", G_CALLBACK(OnLoadFailed), this),
      user_message_(view_.get(), "user-message-received",
                    G_CALLBACK(OnUserMessage), this),
      print_(view_.get(), "print", G_CALLBACK(OnPrint), this),
      run_file_chooser_(view_.get(), "run-file-chooser",
                        G_CALLBACK(OnRunFileChooser), this),
      authenticate_(view_.get(), "authenticate", G_CALLBACK(OnAuthenticate),
                    this),
      run_color_chooser_(view_.get(), "run-color-chooser",
                         G_CALLBACK(OnRunColorChooser), this),
      permission_request_(view_.get(), "permission-request",
                          G_CALLBACK(OnPermissionRequest), this),
      enter_fullscreen_(view_.get(), "enter-fullscreen",
                        G_CALLBACK(OnEnterFullscreen), this),
      context_menu_(view_.get(), "context-menu", G_CALLBACK(OnContextMenu),
                    this),
      script_dialog_(view_.get(), "script-dialog", G_CALLBACK(OnScriptDialog),
                     this),
      drag_motion_(view_.get(), "drag-motion", G_CALLBACK(OnDragMotion), this),
      drag_drop_(view_.get(), "drag-drop", G_CALLBACK(OnDragDrop), this),
      draw_(view_.get(), "draw", G_CALLBACK(OnDraw), this) {
  engine.AttachView(view_.get());
  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                FALSE);
  // A page told so at once, rather than one that believes it covers the
  // screen; enter-fullscreen is refused as well.
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  widget_->show();
}

WebView::~WebView() {
  EndWatch();
  CancelPolicySync();
}

void WebView::RequestWithWatch(std::function<void()> request) {
  EndWatch();
  // Watching first: the answer may come before the request returns.
  watched_request_ = request;
  watch_ = Glib::signal_timeout().connect(
      sigc::mem_fun(*this, &WebView::OnWatchExpired), kUnansweredAfterMs);
  AfterPolicyFollowed(std::move(request));
}

void WebView::AfterPolicyFollowed(std::function<void()> request) {
  CancelPolicySync();
  const FilterPolicy& policy = engine_.policy();
  if (!engine_.pages_follow_policy() || !page_process_ ||
      followed_policy_ >= policy.version) {
    request();
    return;
  }
  after_policy_ = std::move(request);
  policy_sync_ = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  // A floating reference, taken by the call.
  webkit_web_view_send_message_to_page(
      view_.get(),
      webkit_user_message_new(extension_messages::kPolicy,
                              FilterPolicyVariant(policy)),
      policy_sync_.get(), OnPolicyFollowed, this);
}

void WebView::OnPolicyFollowed(GObject* view, GAsyncResult* result,
                               gpointer self_pointer) {
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(
      WEBKIT_WEB_VIEW(view), result, &error);
  // Cancelled: the view may be gone, and what waited is dropped.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<WebView*>(self_pointer);
  if (reply) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters &&
        g_variant_is_of_type(
            parameters, G_VARIANT_TYPE(extension_messages::kPolicyReplyType))) {
      guint64 followed = 0;
      g_variant_get(parameters, extension_messages::kPolicyReplyType,
                    &followed);
      self->followed_policy_ =
          std::max<uint64_t>(self->followed_policy_, followed);
    }
    g_object_unref(reply);
  }
  // Otherwise the page had no process to ask: the one that loads the
  // request starts with the policy in force.
  if (error) g_error_free(error);
  self->policy_sync_.reset();
  std::function<void()> request = std::move(self->after_policy_);
  self->after_policy_ = nullptr;
  if (request) request();
}

void WebView::CancelPolicySync() {
  after_policy_ = nullptr;
  if (policy_sync_) {
    g_cancellable_cancel(policy_sync_.get());
    policy_sync_.reset();
  }
}

bool WebView::OnWatchExpired() {
  // A slow server, or a navigation that loads nothing (a fragment, one
  // refused): the page answers.
  probe_ = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  webkit_web_view_evaluate_javascript(
      view_.get(), "0", -1, nullptr, nullptr, probe_.get(),
      [](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        bool cancelled =
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (!cancelled) static_cast<WebView*>(self)->EndWatch();
      },
      this);
  watch_ = Glib::signal_timeout().connect(
      sigc::mem_fun(*this, &WebView::OnProbeExpired), kProbeAnswerMs);
  return false;
}

bool WebView::OnProbeExpired() {
  std::function<void()> request = std::move(watched_request_);
  EndWatch();
  // A new process for the page; the request is made once more, unwatched.
  page_process_ = false;
  webkit_web_view_terminate_web_process(view_.get());
  if (request) request();
  return false;
}

void WebView::EndWatch() {
  watch_.disconnect();
  watched_request_ = nullptr;
  if (probe_) {
    g_cancellable_cancel(probe_.get());
    probe_.reset();
  }
}

bool WebView::Navigate(const std::string& address) {
  TypedAddress typed = ReadTypedAddress(address);
  if (frozen_ && typed.kind != TypedAddress::Kind::kNone) {
    refused_while_frozen_.emit(address);
    return false;
  }
  switch (typed.kind) {
    case TypedAddress::Kind::kNone:
      return false;
    case TypedAddress::Kind::kRefused:
      address_refused_.emit(address);
      return false;
    case TypedAddress::Kind::kLoadable:
      RequestWithWatch([this, uri = typed.uri] {
        webkit_web_view_load_uri(view_.get(), uri.c_str());
      });
      return true;
  }
  return false;
}

bool WebView::GoBack() {
  if (frozen_ || !webkit_web_view_can_go_back(view_.get())) return false;
  RequestWithWatch([this] { webkit_web_view_go_back(view_.get()); });
  return true;
}

bool WebView::GoForward() {
  if (frozen_ || !webkit_web_view_can_go_forward(view_.get())) return false;
  RequestWithWatch([this] { webkit_web_view_go_forward(view_.get()); });
  return true;
}

void WebView::Stop() {
  // Refusing the decision is all it takes to keep that navigation out;
  // stopping the view as well would break the page's other loads, such as
  // the images still arriving when one of its frames is refused.
  if (deciding_) {
    stop_requested_ = true;
    return;
  }
  // A stopped load is not made again should its page turn out to be held.
  EndWatch();
  CancelPolicySync();
  webkit_web_view_stop_loading(view_.get());
}

void WebView::Refresh() {
  if (frozen_) return;
  RequestWithWatch([this] { webkit_web_view_reload(view_.get()); });
}

void WebView::SetVisible(bool visible) {
  if (visible) {
    widget_->show();
  } else {
    widget_->hide();
  }
}

void WebView::SetMuted(bool muted) {
  webkit_web_view_set_is_muted(view_.get(), muted);
}

// A hidden page goes on running, its title changing in the window's
// caption and its timers loading what they like; the engine offers no
// pause for a page. With its process ended nothing of it is left to run,
// and a load that was under way is not finished behind the child's back.
void WebView::Freeze() {
  if (frozen_) return;
  // Taken before the process ends, which empties it; during a load it is
  // the address being loaded, not the one shown.
  frozen_address_ = CurrentAddress();
  frozen_ = true;
  EndWatch();
  CancelPolicySync();
  page_process_ = false;
  webkit_web_view_terminate_web_process(view_.get());
}

void WebView::Thaw() {
  if (!frozen_) return;
  frozen_ = false;
  std::string address = std::move(frozen_address_);
  frozen_address_.clear();
  if (address.empty()) return;
  // Reloading the current entry keeps Back and Forward as they were; a load
  // cut short never made an entry, and is started anew.
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(
          webkit_web_view_get_back_forward_list(view_.get()));
  const char* current_uri =
      current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
  if (current_uri && address == current_uri) {
    RequestWithWatch([this] { webkit_web_view_reload(view_.get()); });
  } else {
    RequestWithWatch([this, address] {
      webkit_web_view_load_uri(view_.get(), address.c_str());
    });
  }
}

std::string WebView::CurrentAddress() const {
  if (frozen_) return frozen_address_;
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

bool WebView::IsLoading() const {
  return webkit_web_view_is_loading(view_.get());
}

void WebView::DecideNavigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  NavigationRequest request = RequestOf(action);
  // Asked for again: what commits next may be the page itself.
  if (request.address == failed_address_) failed_address_.clear();

  // A handler may start another navigation, whose decision comes later;
  // restore the outer state so nesting cannot leak a stop request.
  bool outer_deciding = deciding_;
  bool outer_stop = stop_requested_;
  deciding_ = true;
  stop_requested_ = false;
  before_navigation_.emit(request);
  // Frozen meanwhile (what the handlers ran let the time run out): its
  // process is gone already, and nothing of the decision is to load.
  bool refuse = stop_requested_ || frozen_;
  deciding_ = outer_deciding;
  stop_requested_ = outer_stop;

  if (refuse) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  } else {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  }
}

gboolean WebView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type,
                                 gpointer self_pointer) {
  auto* self = static_cast<WebView*>(self_pointer);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      // Nothing of a frozen page is left to ask; should anything, it loads
      // nothing.
      if (self->frozen_) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      self->DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      self->new_window_request_.emit(RequestOf(
          webkit_navigation_policy_decision_get_navigation_action(navigation)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* WebView::OnCreate(WebKitWebView*, WebKitNavigationAction* action,
                             gpointer self_pointer) {
  auto* self = static_cast<WebView*>(self_pointer);
  self->new_window_request_.emit(RequestOf(action));
  return nullptr;
}

void WebView::OnWebProcessTerminated(WebKitWebView*,
                                     WebKitWebProcessTerminationReason,
                                     gpointer self) {
  static_cast<WebView*>(self)->page_process_ = false;
}

void WebView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event,
                            gpointer self_pointer) {
  auto* self = static_cast<WebView*>(self_pointer);
  // Taken up: a held process would not have got this far.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    self->EndWatch();
    self->page_process_ = true;
  }
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->download_begin_.emit();
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      CommittedPage page{uri ? uri : ""};
      // A failed load is followed by the engine's page that says so, under
      // the address that failed and without a decision of its own: a page
      // can send the view to a host that does not exist and would seem to
      // have been there.
      page.engine_page = !self->failed_address_.empty() &&
                         page.address == self->failed_address_;
      self->failed_address_.clear();
      self->navigation_complete_.emit(page.address);
      self->page_committed_.emit(page);
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      self->download_complete_.emit();
      break;
    default:
      break;
  }
}

void WebView::OnMouseTargetChanged(WebKitWebView*, WebKitHitTestResult* hit,
                                   guint, gpointer self_pointer) {
  auto* self = static_cast<WebView*>(self_pointer);
  std::string text;
  if (webkit_hit_test_result_context_is_link(hit)) {
    const char* uri = webkit_hit_test_result_get_link_uri(hit);
    text = uri ? uri : "";
  }
  if (text == self->status_text_) return;
  self->status_text_ = text;
  self->status_text_change_.emit(text);
}

void WebView::OnTitleChanged(WebKitWebView* view, GParamSpec*,
                             gpointer self_pointer) {
  auto* self = static_cast<WebView*>(self_pointer);
  // The ended process empties the title; that is no title of a page.
  if (self->frozen_) return;
  const char* title = webkit_web_view_get_title(view);
  self->title_change_.emit(title ? title : "");
}

gboolean WebView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent,
                               const char* failing_uri, GError*,
                               gpointer self_pointer) {
  auto* self = static_cast<WebView*>(self_pointer);
  self->failed_address_ = failing_uri ? failing_uri : "";
  // The engine goes on to show its page.
  return FALSE;
}

gboolean WebView::OnUserMessage(WebKitWebView*, WebKitUserMessage* message,
                                gpointer self_pointer) {
  namespace messages = extension_messages;
  if (g_strcmp0(webkit_user_message_get_name(message),
                messages::kRequestsRefused) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters ||
      !g_variant_is_of_type(parameters,
                            G_VARIANT_TYPE(messages::kRequestsRefusedType))) {
    return TRUE;
  }
  std::vector<RefusedRequests> refused;
  GVariantIter* entries = nullptr;
  g_variant_get(parameters, "(a(ssx))", &entries);
  const char* host = nullptr;
  const char* address = nullptr;
  gint64 count = 0;
  while (g_variant_iter_loop(entries, "(&s&sx)", &host, &address, &count)) {
    refused.push_back({host, address, count});
  }
  g_variant_iter_free(entries);
  static_cast<WebView*>(self_pointer)->requests_refused_.emit(refused);
  return TRUE;
}

// The print dialog's "Print to File" chooser could rename or delete any
// file, the parent's included: handled here, nothing is shown and the
// page's print() returns at once, also from a hidden view or in a loop.
gboolean WebView::OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;
}

// No file of the machine is handed to a page.
gboolean WebView::OnRunFileChooser(WebKitWebView*,
                                   WebKitFileChooserRequest* request,
                                   gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// The engine's sheet would show a text the page chose (it may name itself
// the parental remote control) and hand what is typed to the page's server.
// The request goes on without credentials, so that the page's own answer
// shows; cancelled, the load would end with nothing of the answer shown.
gboolean WebView::OnAuthenticate(WebKitWebView*,
                                 WebKitAuthenticationRequest* request,
                                 gpointer) {
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

// GTK's colour dialog is a window of its own over the child's; the input
// keeps its value.
gboolean WebView::OnRunColorChooser(WebKitWebView*,
                                    WebKitColorChooserRequest* request,
                                    gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

// Whatever a page asks for beyond the page itself. The engine grants pointer
// lock unasked, which holds the mouse so that nothing outside the page can
// be clicked, "RC" included, until Escape.
gboolean WebView::OnPermissionRequest(WebKitWebView*,
                                      WebKitPermissionRequest* request,
                                      gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// A window over the whole screen hides the controls below the page.
gboolean WebView::OnEnterFullscreen(WebKitWebView*, gpointer) { return TRUE; }

gboolean WebView::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu,
                                GdkEvent*, WebKitHitTestResult*, gpointer) {
  TrimToChildContextMenu(menu);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// No page dialog is shown: a loop of alerts would hold the child on the
// page, and a prompt can pose as the program asking for a password. An
// alert returns at once, a confirm and a prompt read as cancelled, and a
// page that asks to be kept when left is left, so that Home, Back and the
// address box always lead away.
gboolean WebView::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                 gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  return TRUE;
}

// A file dragged in from another program would be opened, or handed to the
// page's drop zone. Drags inside the page, which the view is the source of,
// work as before.
gboolean WebView::OnDragMotion(GtkWidget* view, GdkDragContext* context, gint,
                               gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) == view) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean WebView::OnDragDrop(GtkWidget* view, GdkDragContext* context, gint,
                             gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) == view) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// GTK 3 paints the engine's frame with GL; a repaint of only part of the
// view leaves that part showing what lies behind the view, not the page, and
// asking again for the same part does not mend it. Under X11 without a
// compositor every window that goes away from over the view (a dialog, a
// message box) asks for just such a repaint. A repaint of all of the view
// is right, so one follows each repaint of a part, once only, lest a view
// that is clipped for good repaint without end.
gboolean WebView::OnDraw(GtkWidget* widget, cairo_t* cairo,
                         gpointer self_pointer) {
  auto* self = static_cast<WebView*>(self_pointer);
  GdkRectangle clip;
  bool partial =
      gdk_cairo_get_clip_rectangle(cairo, &clip) &&
      (clip.x > 0 || clip.y > 0 ||
       clip.x + clip.width < gtk_widget_get_allocated_width(widget) ||
       clip.y + clip.height < gtk_widget_get_allocated_height(widget));
  if (partial && !self->repainting_whole_) {
    self->repainting_whole_ = true;
    gtk_widget_queue_draw(widget);
  } else {
    self->repainting_whole_ = false;
  }
  return FALSE;
}

}  // namespace pipkin
