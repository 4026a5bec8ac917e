#include "webview/web_view.h"

#include "webview/typed_address.h"

namespace pipkin {
namespace {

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
    : view_(GObjectPtr<WebKitWebView>::Sink(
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
      draw_(view_.get(), "draw", G_CALLBACK(OnDraw), this) {
  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                FALSE);
  widget_->show();
}

bool WebView::Navigate(const std::string& address) {
  std::string uri = TypedAddressToUri(address);
  if (uri.empty()) return false;
  webkit_web_view_load_uri(view_.get(), uri.c_str());
  return true;
}

bool WebView::GoBack() {
  if (!webkit_web_view_can_go_back(view_.get())) return false;
  webkit_web_view_go_back(view_.get());
  return true;
}

bool WebView::GoForward() {
  if (!webkit_web_view_can_go_forward(view_.get())) return false;
  webkit_web_view_go_forward(view_.get());
  return true;
}

void WebView::Stop() {
  if (deciding_) stop_requested_ = true;
  webkit_web_view_stop_loading(view_.get());
}

void WebView::Refresh() { webkit_web_view_reload(view_.get()); }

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

std::string WebView::CurrentAddress() const {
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

  // A handler may start another navigation, whose decision comes later;
  // restore the outer state so nesting cannot leak a stop request.
  bool outer_deciding = deciding_;
  bool outer_stop = stop_requested_;
  deciding_ = true;
  stop_requested_ = false;
  before_navigation_.emit(request);
  bool refuse = stop_requested_;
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

void WebView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event,
                            gpointer self_pointer) {
  auto* self = static_cast<WebView*>(self_pointer);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->download_begin_.emit();
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      self->navigation_complete_.emit(uri ? uri : "");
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
  const char* title = webkit_web_view_get_title(view);
  self->title_change_.emit(title ? title : "");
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
