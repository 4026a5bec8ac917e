#ifndef PIPKIN_PARENTAL_GENERAL_TAB_H_
#define PIPKIN_PARENTAL_GENERAL_TAB_H_

#include <gtkmm.h>

#include <array>
#include <functional>

#include "addresscontrol/address_control.h"
#include "browser/colors.h"
#include "browser/message_boxes.h"
#include "browser/twips_layout.h"
#include "browser/widget_style.h"
#include "parental/settings_page.h"
#include "surflog/activity_journal.h"
#include "timecontrol/time_control.h"

namespace pipkin {

// The settings dialog's General tab: switches the address and the time
// control off for the rest of the run, and chooses the footer colour. Its
// boxes show run-time flags, unchecked at every creation, never stored.
class GeneralTab : public SettingsPage {
 public:
  GeneralTab(AddressControl& address_control, TimeControl& time_control,
             std::function<bool(Color)> set_footer_color,
             MessageBoxes& message_boxes, Gtk::Window& dialog,
             ActivityJournal& journal);

  Gtk::Widget& widget() override { return page_; }

  // The footer colours offered, by button index.
  static constexpr std::array<Color, 3> kColors = {kBlack, kLightBlue, kPink};

 private:
  void OnColorClicked(Color color);

  AddressControl& address_control_;
  TimeControl& time_control_;
  std::function<bool(Color)> set_footer_color_;
  MessageBoxes& message_boxes_;
  Gtk::Window& dialog_;
  ActivityJournal& journal_;

  TwipsLayout page_;
  Gtk::Frame control_frame_{"Control"};
  Gtk::CheckButton stop_addresses_box_{"Stop _Addresses Control", true};
  Gtk::CheckButton stop_time_box_{"Stop _Time Control", true};
  Gtk::Frame colors_frame_{"Colors"};
  std::array<Gtk::Button, 3> color_buttons_;
  std::array<WidgetStyle, 3> color_styles_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_GENERAL_TAB_H_
