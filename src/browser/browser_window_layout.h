#ifndef PIPKIN_BROWSER_BROWSER_WINDOW_LAYOUT_H_
#define PIPKIN_BROWSER_BROWSER_WINDOW_LAYOUT_H_

#include <gtkmm.h>

#include <string>

#include "browser/break_panel.h"
#include "browser/speaker_panel.h"
#include "browser/warning_banner.h"
#include "storage/app_directory.h"
#include "ui/colors.h"
#include "ui/panel_button.h"
#include "ui/placement.h"
#include "ui/twips_layout.h"
#include "ui/widget_style.h"

namespace pipkin {

// The browser window's client area: the page's place with what the time
// control and a refusal show over it, the strip of controls below it and
// the footer's line, each at its place and with its name, on the footer
// panel whose colours the parent chooses. What the controls do is the
// window's.
class BrowserWindowLayout : public Gtk::EventBox {
 public:
  // `page` is the web view's widget, put in the page's place.
  BrowserWindowLayout(const Twips& twips, const AppDirectory& app_directory,
                      Gtk::Widget& page);

  // Shows every control but those that stand over the page only when
  // something calls for them.
  void ShowControls();

  void SetFooterColors(Color background, Color text);
  void SetFooterText(const std::string& text);
  // Which control the parent has switched off, said in the footer.
  void ShowStoppedControls(bool address_control, bool time_control);
  void SetSpeakerLook(SpeakerLook look);

  PanelButton& power_button() { return power_button_; }
  Gtk::ComboBoxText& address_box() { return address_box_; }
  PanelButton& remote_control_button() { return remote_control_button_; }
  PanelButton& home_button() { return home_button_; }
  PanelButton& back_button() { return back_button_; }
  PanelButton& stop_button() { return stop_button_; }
  PanelButton& forward_button() { return forward_button_; }
  PanelButton& favorites_button() { return favorites_button_; }
  SpeakerPanel& left_speaker() { return left_speaker_; }
  SpeakerPanel& right_speaker() { return right_speaker_; }
  BreakPanel& break_panel() { return break_panel_; }
  WarningBanner& warning_banner() { return warning_banner_; }
  Gtk::Button& ask_parent_button() { return ask_parent_button_; }

 private:
  Glib::RefPtr<Gdk::Pixbuf> speaker_rest_;
  Glib::RefPtr<Gdk::Pixbuf> speaker_alternate_;

  WidgetStyle footer_style_;
  TwipsLayout layout_;
  // The footer's line: the page's status texts, and which control is off.
  Gtk::Box footer_line_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label footer_text_label_;
  Gtk::Label address_control_off_;
  Gtk::Label time_control_off_;
  // The page's place: the web view, with what the time control shows over
  // it or, while it is hidden, in its stead.
  Gtk::Overlay page_place_;
  BreakPanel break_panel_;
  WarningBanner warning_banner_;
  Gtk::Button ask_parent_button_{"Ask a parent"};
  SpeakerPanel left_speaker_;
  PanelButton power_button_;
  Gtk::ComboBoxText address_box_;
  WidgetStyle address_box_style_;
  PanelButton remote_control_button_;
  SpeakerPanel right_speaker_;
  PanelButton home_button_;
  PanelButton back_button_;
  PanelButton stop_button_;
  PanelButton forward_button_;
  PanelButton favorites_button_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_BROWSER_WINDOW_LAYOUT_H_
