/*
 * Makes an event box act as a button: presses and releases feed one click tracker, and a completed
 * click goes out on the signal that assistive technology also raises.
 */
#include "ui/panel_button.h"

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
  // The accessible name is stored apart from the label, so both change together.
  SetAccessibleName(*this, caption);
}

bool PanelButton::on_button_press_event(GdkEventButton* event) {
  click_.Press(*event);
  return true;
}

bool PanelButton::on_button_release_event(GdkEventButton* event) {
  if (click_.Release(*this, *event)) clicked_.emit();
  return true;
}

}  // namespace pipkin
