/*
 * Shows one panel button in a real window and checks that it reports clicks only while enabled,
 * and that its caption keeps its own colour on black until disabling greys it. Each test calls
 * Show first, since the button does not exist before that.
 */
#include "browser/panel_button.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/gui.h"

namespace pipkin {
namespace {

// One panel in a window of its own, shown.
class PanelButtonTest : public ::testing::Test {
 protected:
  void Show(const char* caption, Color color) {
    button_ = std::make_unique<PanelButton>(caption, color);
    window_.add(*button_);
    window_.show_all();
    ASSERT_TRUE(testing::WaitUntil([&] { return button_->get_realized(); }));
  }
  // The cast to a reference throws if the button's child is not a label.
  Gtk::Label& Label() {
    return dynamic_cast<Gtk::Label&>(*button_->get_child());
  }

  Gtk::Window window_;
  std::unique_ptr<PanelButton> button_;
};

TEST_F(PanelButtonTest, ClicksOnlyWhileEnabled) {
  Show("Home", kYellow);
  int clicks = 0;
  button_->signal_clicked().connect([&] { ++clicks; });

  testing::Click(*button_);
  EXPECT_EQ(clicks, 1);
  button_->set_sensitive(false);
  testing::Click(*button_);
  EXPECT_EQ(clicks, 1);
  button_->set_sensitive(true);
  testing::Click(*button_);
  EXPECT_EQ(clicks, 2);
}

TEST_F(PanelButtonTest, CaptionInItsColourOnBlackGreyedWhenDisabled) {
  Show("RC", kLightCyan);
  EXPECT_EQ(testing::PixelColor(*button_, 0, 0), kBlack);
  EXPECT_EQ(testing::TextColor(Label()), kLightCyan);
  // The desktop's theme greys a disabled caption, whatever its own colour.
  button_->set_sensitive(false);
  Color greyed = testing::TextColor(Label());
  // Red is the low byte, then green, then blue. In a grey the three are nearly equal: 0x808080
  // gives a sum of 0, pure yellow 255.
  int red = greyed & 0xFF, green = (greyed >> 8) & 0xFF, blue = greyed >> 16;
  EXPECT_LT(std::abs(red - green) + std::abs(green - blue), 16) << greyed;
  button_->SetCaption("RELOAD");
  EXPECT_EQ(button_->Caption(), "RELOAD");
}

}  // namespace
}  // namespace pipkin
