/*
 * Assembles the window's client area once, in the constructor, and leaves the other methods to
 * change only colours, texts, visibility and the speakers' look. The page and its overlays are
 * stacked in one Gtk::Overlay, which then takes its place in the twips layout beside the controls
 * and the footer line. ShowControls makes the whole tree visible, both switched-off labels
 * included, so ShowStoppedControls has to follow it for the labels to show the real state.
 */
#include "browser/browser_window_layout.h"

#include "ui/push_button_accessibility.h"

namespace pipkin {
namespace {

constexpr char kStopCaption[] = "STOP";
// Lest a parent who switched a control off for a moment forget it.
constexpr char kAddressControlOffText[] = "Address control off";
constexpr char kTimeControlOffText[] = "Time control off";

// The speakers have no caption; a screen reader says what they open.
constexpr char kSpeakerAccessibleName[] = "About Moravik Pipkin";

// The theme's entry and button would be taller than the address box's
// place; these let it keep its height.
constexpr char kAddressBoxRules[] =
    "min-height: 0; padding-top: 0; padding-bottom: 0; margin: 0;";

}  // namespace

// The pictures are declared before the speaker panels in the class, so both are loaded when the
// panels receive them. Moving their declarations below the panels would hand over references not
// yet set.
BrowserWindowLayout::BrowserWindowLayout(const Twips& twips,
                                         const AppDirectory& app_directory,
                                         Gtk::Widget& page)
    : speaker_rest_(
          LoadPicture(app_directory.DataPath("\\images\\speaker-rest.png"))),
      speaker_alternate_(LoadPicture(
          app_directory.DataPath("\\images\\speaker-alternate.png"))),
      left_speaker_(speaker_rest_, speaker_alternate_),
      power_button_("ON", kRed),
      address_box_(true),
      remote_control_button_("RC", kLightCyan),
      right_speaker_(speaker_rest_, speaker_alternate_),
      home_button_("Home", kYellow),
      back_button_("<<", kWhite),
      stop_button_(kStopCaption, kRed),
      forward_button_(">>", kWhite),
      favorites_button_("Favorites", kWhite) {
  footer_style_.Attach(*this);
  set_name("footer");
  add(layout_);

  footer_text_label_.set_xalign(0);
  footer_text_label_.set_name("footer-text");
  // A long status text is cut with an ellipsis, so it does not ask for its full width and push the
  // two labels out of the line.
  footer_text_label_.set_ellipsize(Pango::ELLIPSIZE_END);
  address_control_off_.set_text(kAddressControlOffText);
  address_control_off_.set_name("address-control-off");
  time_control_off_.set_text(kTimeControlOffText);
  time_control_off_.set_name("time-control-off");
  footer_line_.pack_start(footer_text_label_, Gtk::PACK_EXPAND_WIDGET);
  // The first widget packed at the end stands outermost: the time label is at the right edge and
  // the address label to its left. A hidden label takes no room, and the status text gets it.
  footer_line_.pack_end(time_control_off_, Gtk::PACK_SHRINK);
  footer_line_.pack_end(address_control_off_, Gtk::PACK_SHRINK);

  address_box_style_.Attach(address_box_, true);
  address_box_style_.Set(kBlack, kWhite, kPanelFont, kAddressBoxRules);

  page.set_name("web-view");
  left_speaker_.set_name("left-speaker");
  power_button_.set_name("power-button");
  address_box_.set_name("address-box");
  remote_control_button_.set_name("remote-control-button");
  right_speaker_.set_name("right-speaker");
  home_button_.set_name("home-button");
  back_button_.set_name("back-button");
  stop_button_.set_name("stop-button");
  forward_button_.set_name("forward-button");
  favorites_button_.set_name("favorites-button");
  SetAccessibleName(left_speaker_, kSpeakerAccessibleName);
  SetAccessibleName(right_speaker_, kSpeakerAccessibleName);

  // Later overlays lie above earlier ones, so the banner covers the break panel where they meet.
  page_place_.add(page);
  page_place_.add_overlay(break_panel_);
  page_place_.add_overlay(warning_banner_);
  // The page beneath the banner still takes the child's clicks.
  page_place_.set_overlay_pass_through(warning_banner_, true);
  // In the window, not in the page: no page can show one of its own.
  ask_parent_button_.set_name("ask-parent-button");
  // Without these alignments the overlay would stretch the button over the whole page.
  ask_parent_button_.set_halign(Gtk::ALIGN_CENTER);
  ask_parent_button_.set_valign(Gtk::ALIGN_END);
  ask_parent_button_.set_margin_bottom(twips.ToPixels(150));
  page_place_.add_overlay(ask_parent_button_);
  // The rows share their edges, so a change to one place affects others. The page ends at 150 +
  // 9165 = 9315, as does the right speaker at 8325 + 990. The speakers end at 5475 + 690 = 6165,
  // just where the footer line begins.
  layout_.Put(page_place_, 150, 150, 9165, 5265);
  layout_.Put(left_speaker_, 150, 5475, 990, 690);
  layout_.Put(power_button_, 1275, 5475, 510, 315);
  layout_.Put(address_box_, 1950, 5475, 5565, 315);
  layout_.Put(remote_control_button_, 7725, 5475, 465, 315);
  layout_.Put(right_speaker_, 8325, 5475, 990, 690);
  layout_.Put(home_button_, 1950, 5850, 1215, 240);
  layout_.Put(back_button_, 3300, 5850, 705, 240);
  layout_.Put(stop_button_, 4125, 5850, 1215, 240);
  layout_.Put(forward_button_, 5475, 5850, 705, 240);
  layout_.Put(favorites_button_, 6300, 5850, 1215, 240);
  // Below the controls, where it stays readable under the web view.
  layout_.Put(footer_line_, 150, 6165, 9165, 210);
}

void BrowserWindowLayout::ShowControls() {
  // This shows the overlays too, so they are hidden after it and not before.
  show_all();
  break_panel_.hide();
  warning_banner_.hide();
  ask_parent_button_.hide();
}

void BrowserWindowLayout::SetFooterColors(Color background, Color text) {
  footer_style_.Set(background, text, kPanelFont);
}

void BrowserWindowLayout::SetFooterText(const std::string& text) {
  // The text is set as plain text, so markup characters in a page's status appear as they are.
  footer_text_label_.set_text(text);
}

void BrowserWindowLayout::ShowStoppedControls(bool address_control,
                                              bool time_control) {
  // True means switched off: with true and false, only the address label shows.
  address_control_off_.set_visible(address_control);
  time_control_off_.set_visible(time_control);
}

void BrowserWindowLayout::SetSpeakerLook(SpeakerLook look) {
  left_speaker_.SetLook(look);
  right_speaker_.SetLook(look);
}

}  // namespace pipkin
