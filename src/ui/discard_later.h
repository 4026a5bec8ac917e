#ifndef PIPKIN_UI_DISCARD_LATER_H_
#define PIPKIN_UI_DISCARD_LATER_H_

#include <gtkmm.h>

#include <memory>

namespace pipkin {

// Destroys `window` from the main loop, once the handler that hid it, and
// GTK's own handling around it, have returned.
void DiscardWindowLater(std::unique_ptr<Gtk::Window> window);

// `owner` is empty at once; what it held is destroyed from the main loop.
template <typename Window>
void DiscardLater(std::unique_ptr<Window>& owner) {
  DiscardWindowLater(std::unique_ptr<Gtk::Window>(owner.release()));
}

}  // namespace pipkin

#endif  // PIPKIN_UI_DISCARD_LATER_H_
