#include "parental/slot_toggle.h"

#include <utility>

#include "ui/push_button_accessibility.h"

namespace pipkin {

SlotToggle::SlotToggle() {
  style_.Attach(*this);
  SetOn(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

void SlotToggle::SetOn(bool on) {
  on_ = on;
  UpdateLook();
  UpdateName();
}

void SlotToggle::SetHalfHour(std::string half_hour) {
  half_hour_ = std::move(half_hour);
  UpdateName();
}

void SlotToggle::SetCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  UpdateLook();
}

void SlotToggle::UpdateLook() {
  // The edge keeps neighbouring half-hours of one colour apart; that of
  // the half-hour of now stands out from red and blue alike.
  std::string edge = current_ ? "border: 2px solid " + CssColor(kSlotNowColor)
                              : "border: 1px solid " + CssColor(kSlotEdgeColor);
  style_.Set(on_ ? kSlotOnColor : kSlotOffColor, std::nullopt, {}, edge + ";");
}

// The Time tab's own words: a blocked half-hour, an allowed one.
void SlotToggle::UpdateName() {
  std::string name = half_hour_ + (on_ ? ", blocked" : ", allowed");
  SetAccessibleName(*this, name);
  set_tooltip_text(name);
}

bool SlotToggle::on_button_press_event(GdkEventButton* event) {
  click_.Press(*event);
  return true;
}

bool SlotToggle::on_button_release_event(GdkEventButton* event) {
  if (click_.Release(*this, *event)) {
    SetOn(!on_);
    flipped_.emit();
  }
  return true;
}

}  // namespace pipkin
