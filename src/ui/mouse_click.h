#ifndef PIPKIN_UI_MOUSE_CLICK_H_
#define PIPKIN_UI_MOUSE_CLICK_H_

#include <gtkmm.h>

namespace pipkin {

// Tells a click on a flat panel as a button tells one: a press of the first
// mouse button on the panel, then its release still over the panel while
// the panel is enabled.
class MouseClick {
 public:
  void Press(const GdkEventButton& event) {
    if (event.button == 1 && event.type == GDK_BUTTON_PRESS) pressed_ = true;
  }

  // True when this release ends a click on `panel`.
  bool Release(const Gtk::Widget& panel, const GdkEventButton& event) {
    if (event.button != 1 || !pressed_) return false;
    pressed_ = false;
    bool inside = event.x >= 0 && event.y >= 0 &&
                  event.x < panel.get_allocated_width() &&
                  event.y < panel.get_allocated_height();
    return inside && panel.is_sensitive();
  }

 private:
  bool pressed_ = false;
};

}  // namespace pipkin

#endif  // PIPKIN_UI_MOUSE_CLICK_H_
