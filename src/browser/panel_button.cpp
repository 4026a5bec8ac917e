/*
 * A box around a label that emits clicked_ when button 1 is pressed on it and then released within
 * its bounds. The press only arms pressed_; the release disarms it before emitting, so one press
 * gives at most one click.
 */
#include "browser/panel_button.h"

namespace pipkin {

PanelButton::PanelButton(const std::string& caption, Color caption_color)
    : Glib::ObjectBase("PipkinPanelButton"), label_(caption) {
  add(label_);
  SetAccessibleName(*this, caption);
  style_.Attach(*this);
  style_.Set(kBlack, caption_color, kPanelFont);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  show_all();
}

void PanelButton::SetCaption(const std::string& caption) {
  label_.set_text(caption);
  SetAccessibleName(*this, caption);
}

bool PanelButton::on_button_press_event(GdkEventButton* event) {
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) pressed_ = true;
  return true;
}

bool PanelButton::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !pressed_) return true;
  pressed_ = false;
  // The right and bottom edges lie outside: at a width of 40, x = 39.5 counts and 40 does not.
  bool inside = event->x >= 0 && event->y >= 0 &&
                event->x < get_allocated_width() &&
                event->y < get_allocated_height();
  if (inside && is_sensitive()) clicked_.emit();
  return true;
}

}  // namespace pipkin
