#include "parental/tool_dialog.h"

#include "browser/placement.h"

namespace pipkin {
namespace {

// The theme's boxes, buttons and tabs are taller and wider than the places
// these dialogs give them.
constexpr char kToolDialogClass[] = "pipkin-tool-dialog";
constexpr char kCompactRules[] =
    ".pipkin-tool-dialog entry { min-height: 0; padding-top: 0; "
    "padding-bottom: 0; }"
    ".pipkin-tool-dialog button { min-height: 0; padding-top: 0; "
    "padding-bottom: 0; }"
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
                       int client_width, int client_height) {
  set_title(caption);
  AddCompactRules(get_screen());
  get_style_context()->add_class(kToolDialogClass);
  set_transient_for(owner);
  set_modal(true);
  set_resizable(false);
  set_skip_taskbar_hint(true);
  set_skip_pager_hint(true);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
  layout_.set_size_request(layout_.twips().ToPixels(client_width),
                           layout_.twips().ToPixels(client_height));
  add(layout_);
  PlaceOnScreen(client_width, client_height);
}

void ToolDialog::PlaceOnScreen(int client_width, int client_height) {
  // Before the dialog is shown its frame is unknown: the client area
  // stands for the outer size.
  const Twips& twips = layout_.twips();
  CentreOnScreen(*this, twips, twips.ToPixels(client_width),
                 twips.ToPixels(client_height));
}

void ToolDialog::RunModal() {
  Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
  sigc::connection hidden = signal_hide().connect([loop] { loop->quit(); });
  show();
  present();
  if (get_visible()) loop->run();
  hidden.disconnect();
}

void ToolDialog::on_realize() {
  Gtk::Window::on_realize();
  // The window manager offers no minimise or maximise for a window that
  // may only be moved and closed.
  get_window()->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
}

bool ToolDialog::on_delete_event(GdkEventAny*) {
  OnCloseButton();
  // Never GTK's own destruction: the object belongs to its owner.
  return true;
}

}  // namespace pipkin
