#include "browser/panel_button.h"

#include <gtest/gtest.h>

#include "support/gui.h"

namespace pipkin {
namespace {

TEST(PanelButtonTest, ClicksOnlyWhileEnabled) {
  Gtk::Window window;
  PanelButton button("Home", kYellow);
  window.add(button);
  window.show_all();
  ASSERT_TRUE(testing::WaitUntil([&] { return button.get_realized(); }));
  int clicks = 0;
  button.signal_clicked().connect([&] { ++clicks; });

  testing::Click(button);
  EXPECT_EQ(clicks, 1);
  button.set_sensitive(false);
  testing::Click(button);
  EXPECT_EQ(clicks, 1);
  button.set_sensitive(true);
  testing::Click(button);
  EXPECT_EQ(clicks, 2);
}

TEST(PanelButtonTest, CaptionInItsColourOnBlack) {
  Gtk::Window window;
  PanelButton button("RC", kLightCyan);
  window.add(button);
  window.show_all();
  ASSERT_TRUE(testing::WaitUntil([&] { return button.get_realized(); }));
  EXPECT_EQ(testing::PixelColor(button, 0, 0), kBlack);
  Gtk::Label* label = dynamic_cast<Gtk::Label*>(button.get_child());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(testing::TextColor(*label), kLightCyan);
  button.SetCaption("RELOAD");
  EXPECT_EQ(button.Caption(), "RELOAD");
}

}  // namespace
}  // namespace pipkin
