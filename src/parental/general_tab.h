#ifndef PIPKIN_PARENTAL_GENERAL_TAB_H_
#define PIPKIN_PARENTAL_GENERAL_TAB_H_

#include <gtkmm.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "addresscontrol/address_control.h"
#include "addresscontrol/grants.h"
#include "parental/settings_page.h"
#include "surflog/activity_journal.h"
#include "timecontrol/time_control.h"
#include "ui/colors.h"
#include "ui/message_boxes.h"
#include "ui/twips_layout.h"
#include "ui/widget_style.h"

namespace pipkin {

// The settings dialog's General tab: switches the address and the time
// control off for the rest of the run, and chooses the footer colour. Its
// boxes show run-time flags, unchecked at every creation, never stored.
// It also lists the grants a parent gave at the child's side, each with a
// button that ends it at once.
class GeneralTab : public SettingsPage {
 public:
  // What the tab reads and ends of the grants; unset: it lists none.
  struct Grants {
    std::function<std::vector<Grant>()> in_force;
    std::function<void(const Grant&)> end_now;
    // How the end of a grant is said: its local date and time.
    std::function<std::string(int64_t end)> end_text;
  };

  GeneralTab(AddressControl& address_control, TimeControl& time_control,
             std::function<bool(Color)> set_footer_color,
             MessageBoxes& message_boxes, Gtk::Window& dialog,
             ActivityJournal& journal, Grants grants = {});

  Gtk::Widget& widget() override { return page_; }
  ~GeneralTab() override { rebuild_.disconnect(); }
  void DialogShown() override { ShowGrants(); }
  void Entered() override { ShowGrants(); }
  // Lists the grants in force again, from the main loop: a row's own
  // click may be what changed them.
  void ShowGrants();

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

  Grants grants_;
  Gtk::Frame grants_frame_{"Grants"};
  Gtk::ScrolledWindow grants_scroll_;
  Gtk::Box grants_list_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Label no_grants_;
  // What a grant allows has a line of its own: a page's address would
  // leave no room beside the end and the button.
  struct GrantRow {
    Gtk::Box box{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Label subject;
    Gtk::Box end_line{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label until;
    Gtk::Button end_button{"End now"};
  };
  std::vector<std::unique_ptr<GrantRow>> grant_rows_;
  sigc::connection rebuild_;
  void RebuildGrants();
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_GENERAL_TAB_H_
