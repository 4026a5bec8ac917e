#include "parental/tool_dialog.h"

#include "browser/placement.h"

namespace pipkin {

ToolDialog::ToolDialog(Gtk::Window& owner, const std::string& caption,
                       int client_width, int client_height) {
  set_title(caption);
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
  Glib::RefPtr<Gdk::Display> display = get_display();
  Glib::RefPtr<Gdk::Monitor> monitor = display->get_primary_monitor();
  if (!monitor) monitor = display->get_monitor(0);
  if (!monitor) return;
  Gdk::Rectangle screen;
  monitor->get_geometry(screen);
  const Twips& twips = layout_.twips();
  // Before the dialog is shown its frame is unknown: the client area
  // stands for the outer size.
  int left = CenteredOffset(twips.FromPixels(screen.get_width()), client_width);
  int top =
      CenteredOffset(twips.FromPixels(screen.get_height()), client_height);
  move(screen.get_x() + twips.ToPixels(left),
       screen.get_y() + twips.ToPixels(top));
}

void ToolDialog::RunModal() {
  Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
  sigc::connection hidden = signal_hide().connect([loop] { loop->quit(); });
  show();
  present();
  if (get_visible()) loop->run();
  hidden.disconnect();
}

bool ToolDialog::on_delete_event(GdkEventAny*) {
  OnCloseButton();
  // Never GTK's own destruction: the object belongs to its owner.
  return true;
}

}  // namespace pipkin
