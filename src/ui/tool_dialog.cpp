#include "ui/tool_dialog.h"

#include "ui/placement.h"

namespace pipkin {
namespace {

// The theme's boxes, buttons and tabs are taller and wider than the places
// these dialogs give them.
constexpr char kToolDialogClass[] = "pipkin-tool-dialog";
constexpr char kCompactRules[] =
    ".pipkin-tool-dialog entry, .pipkin-tool-dialog button { min-height: 0; "
    "min-width: 0; padding: 0 4px; }"
    ".pipkin-tool-dialog notebook tab { min-height: 0; min-width: 0; "
    "padding: 2px 2px; }";

void AddCompactRules(const Glib::RefPtr<Gdk::Screen>& screen) {
  static Glib::RefPtr<Gtk::CssProvider> provider = [] {
    Glib::RefPtr<Gtk::CssProvider> rules = Gtk::CssProvider::create();
    rules->load_from_data(kCompactRules);
    return rules;
  }();
  // Adding the same provider again to a screen changes nothing.
  Gtk::StyleContext::add_provider_for_screen(
      screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

ToolDialog::ToolDialog(Gtk::Window& owner, const std::string& caption,
                       int client_width, int client_height,
                       const std::string& font) {
  set_title(caption);
  AddCompactRules(get_screen());
  get_style_context()->add_class(kToolDialogClass);
  if (!font.empty()) {
    style_.Attach(*this);
    style_.Set(std::nullopt, std::nullopt, font);
  }
  set_transient_for(owner);
  set_modal(true);
  set_resizable(false);
  set_skip_taskbar_hint(true);
  set_skip_pager_hint(true);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
  layout_.FixSize(client_width, client_height);
  add(layout_);
  layout_.show();
  // Before the dialog is shown its frame is unknown: the client area
  // stands for the outer size.
  const Twips& twips = layout_.twips();
  CentreOnScreen(*this, twips, twips.ToPixels(client_width),
                 twips.ToPixels(client_height));
}

void ToolDialog::SetUpLabel(Gtk::Label& label, const char* text) {
  label.set_text(text);
  label.set_xalign(0);
  label.set_yalign(0);
}

void ToolDialog::ShowModal(std::function<void()> hidden) {
  closed_ = false;
  hidden_ = std::move(hidden);
  present();
  if (!get_visible()) RunHidden();
}

void ToolDialog::on_realize() {
  Gtk::Window::on_realize();
  // The window manager offers no minimise or maximise for a window that
  // may only be moved and closed.
  get_window()->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
}

bool ToolDialog::on_delete_event(GdkEventAny*) {
  // The owner keeps or discards the dialog once it is hidden; destroying it
  // here would pull it from under its own handler.
  HideAsClosed();
  return true;
}

void ToolDialog::HideAsClosed() {
  closed_ = true;
  hide();
}

void ToolDialog::on_hide() {
  Gtk::Window::on_hide();
  RunHidden();
}

void ToolDialog::RunHidden() {
  // Taken first: `hidden` may show the dialog again.
  std::function<void()> hidden = std::move(hidden_);
  hidden_ = nullptr;
  if (hidden) hidden();
}

}  // namespace pipkin
