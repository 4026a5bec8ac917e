#include "parental/slot_toggle.h"

namespace pipkin {

SlotToggle::SlotToggle() {
  style_.Attach(*this);
  SetOn(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

void SlotToggle::SetOn(bool on) {
  on_ = on;
  // The edge keeps neighbouring half-hours of one colour apart.
  style_.Set(on_ ? kSlotOnColor : kSlotOffColor, std::nullopt, {},
             "border: 1px solid " + CssColor(kSlotEdgeColor) + ";");
}

bool SlotToggle::on_button_press_event(GdkEventButton* event) {
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) pressed_ = true;
  return true;
}

bool SlotToggle::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !pressed_) return true;
  pressed_ = false;
  bool inside = event->x >= 0 && event->y >= 0 &&
                event->x < get_allocated_width() &&
                event->y < get_allocated_height();
  if (inside && is_sensitive()) {
    SetOn(!on_);
    flipped_.emit();
  }
  return true;
}

}  // namespace pipkin
