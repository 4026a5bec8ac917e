#include "parental/slot_toggle.h"

#include <utility>

#include "browser/push_button_accessibility.h"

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
  UpdateAccessibleName();
}

void SlotToggle::SetHalfHour(std::string half_hour) {
  half_hour_ = std::move(half_hour);
  UpdateAccessibleName();
}

// The Time tab's own words: a blocked half-hour, an allowed one.
void SlotToggle::UpdateAccessibleName() {
  SetAccessibleName(*this, half_hour_ + (on_ ? ", blocked" : ", allowed"));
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
