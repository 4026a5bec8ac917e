#include "ui/discard_later.h"

namespace pipkin {

void DiscardWindowLater(std::unique_ptr<Gtk::Window> window) {
  if (!window) return;
  // Shared: a slot copies what it holds. The slot, and with it the window,
  // goes once it has run.
  std::shared_ptr<Gtk::Window> held(std::move(window));
  Glib::signal_idle().connect_once([held] {});
}

}  // namespace pipkin
