#include "parental/general_tab.h"

#include <string>
#include <utility>

#include "browser/push_button_accessibility.h"

namespace pipkin {
namespace {

constexpr char kColorNotStoredText[] =
    "The colour could not be saved: the next start shows the colour before "
    "it.";

// Frames on the page; their controls stand relative to them.
constexpr int kControlFrameLeft = 225;
constexpr int kControlFrameTop = 225;
constexpr int kColorsFrameLeft = 225;
constexpr int kColorsFrameTop = 1425;
constexpr int kFrameWidth = 4515;
constexpr int kFrameHeight = 1140;

constexpr std::array<int, 3> kColorButtonLefts = {375, 1650, 2925};
// What the buttons show, told to those who cannot see it.
constexpr std::array<const char*, 3> kColorButtonNames = {
    "Black footer", "Light blue footer", "Pink footer"};

}  // namespace

GeneralTab::GeneralTab(AddressControl& address_control,
                       TimeControl& time_control,
                       std::function<bool(Color)> set_footer_color,
                       MessageBoxes& message_boxes, Gtk::Window& dialog)
    : address_control_(address_control),
      time_control_(time_control),
      set_footer_color_(std::move(set_footer_color)),
      message_boxes_(message_boxes),
      dialog_(dialog) {
  stop_addresses_box_.set_name("stop-addresses-box");
  stop_time_box_.set_name("stop-time-box");

  page_.Put(control_frame_, kControlFrameLeft, kControlFrameTop, kFrameWidth,
            kFrameHeight);
  page_.Put(stop_addresses_box_, kControlFrameLeft + 375,
            kControlFrameTop + 375, 3690, 240);
  page_.Put(stop_time_box_, kControlFrameLeft + 375, kControlFrameTop + 675,
            3690, 240);
  page_.Put(colors_frame_, kColorsFrameLeft, kColorsFrameTop, kFrameWidth,
            kFrameHeight);
  for (size_t i = 0; i < color_buttons_.size(); ++i) {
    Gtk::Button& button = color_buttons_[i];
    button.set_name("color-button-" + std::to_string(i));
    SetAccessibleName(button, kColorButtonNames[i]);
    color_styles_[i].Attach(button);
    color_styles_[i].Set(kColors[i], std::nullopt);
    page_.Put(button, kColorsFrameLeft + kColorButtonLefts[i],
              kColorsFrameTop + 450, 990, 315);
    button.signal_clicked().connect(
        [this, color = kColors[i]] { OnColorClicked(color); });
  }

  stop_addresses_box_.signal_toggled().connect([this] {
    address_control_.SetAddressControlStopped(stop_addresses_box_.get_active());
  });
  stop_time_box_.signal_toggled().connect([this] {
    time_control_.SetTimeControlStopped(stop_time_box_.get_active());
  });
}

void GeneralTab::OnColorClicked(Color color) {
  if (set_footer_color_ && !set_footer_color_(color)) {
    message_boxes_.Show(&dialog_, MessageKind::kRefusal, kColorNotStoredText);
  }
}

}  // namespace pipkin
