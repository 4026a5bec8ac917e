#ifndef PIPKIN_PARENTAL_SLOT_TOGGLE_H_
#define PIPKIN_PARENTAL_SLOT_TOGGLE_H_

#include <gtkmm.h>

#include <string>

#include "ui/colors.h"
#include "ui/mouse_click.h"
#include "ui/widget_style.h"

namespace pipkin {

inline constexpr Color kSlotOnColor = 255;        // red: blocked
inline constexpr Color kSlotOffColor = 16711680;  // blue: allowed
inline constexpr Color kSlotEdgeColor = 0x00404040;
inline constexpr Color kSlotNowColor = kYellow;

// A flat panel for one half-hour of the Time tab: red while on, blue while
// off. A click (press and release of the first button on it) flips it.
// Its tooltip, and the name assistive technologies give it, say its
// half-hour and its state, such as "Monday 18:00 to 18:30, blocked". The
// half-hour of now is outlined.
class SlotToggle : public Gtk::EventBox {
 public:
  SlotToggle();

  bool on() const { return on_; }
  // Sets the state and the colour and name that show it.
  void SetOn(bool on);
  // The half-hour it stands for, such as "Monday 18:00 to 18:30".
  void SetHalfHour(std::string half_hour);
  // Whether it stands for the half-hour of now.
  void SetCurrent(bool current);
  bool current() const { return current_; }

  // After a click has flipped the state.
  sigc::signal<void()>& signal_flipped() { return flipped_; }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  void UpdateLook();
  void UpdateName();

  WidgetStyle style_;
  bool on_ = false;
  bool current_ = false;
  std::string half_hour_;
  MouseClick click_;
  sigc::signal<void()> flipped_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_SLOT_TOGGLE_H_
