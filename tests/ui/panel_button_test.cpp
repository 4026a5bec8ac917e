/*
 * Checks a panel button in a real window, by mouse clicks, by the pixels drawn and through its
 * accessible object. Each test calls Show() first, since the button is made there and must be
 * realized before it is clicked or read. A mouse click counts at once, while an accessible action
 * is only queued and becomes a click in a later turn of the main loop.
 */
#include "ui/panel_button.h"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
  Gtk::Label& Label() {
    // The cast to a reference throws std::bad_cast should the button's child be anything but a
    // label.
    return dynamic_cast<Gtk::Label&>(*button_->get_child());
  }

  Gtk::Window window_;
  // Declared after the window so that it is destroyed first, while the window holding it still
  // exists.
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
  // Red is the lowest byte. The sum below is small only for a near grey: light cyan left as it
  // was, 128, 255, 255, would give 127 + 0 and fail.
  int red = greyed & 0xFF, green = (greyed >> 8) & 0xFF, blue = greyed >> 16;
  EXPECT_LT(std::abs(red - green) + std::abs(green - blue), 16) << greyed;
  button_->SetCaption("RELOAD");
  EXPECT_EQ(button_->Caption(), "RELOAD");
}

TEST_F(PanelButtonTest, ClickActionRunsFromTheMainLoopWhileEnabled) {
  Show("Home", kYellow);
  int clicks = 0;
  button_->signal_clicked().connect([&] { ++clicks; });
  AtkAction* action =
      ATK_ACTION(gtk_widget_get_accessible(GTK_WIDGET(button_->gobj())));

  // Each request is a click of its own, made after the request returns.
  EXPECT_TRUE(atk_action_do_action(action, 0));
  EXPECT_TRUE(atk_action_do_action(action, 0));
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(testing::WaitUntil([&] { return clicks == 2; }));
  // An index past the first action is refused even while the panel is enabled.
  EXPECT_FALSE(atk_action_do_action(action, 1));

  // Disabled before its turn came: lost, as a click on a disabled panel.
  EXPECT_TRUE(atk_action_do_action(action, 0));
  button_->set_sensitive(false);
  // Once disabled, a request is turned down at once instead of being queued.
  EXPECT_FALSE(atk_action_do_action(action, 0));
  // An idle added after the request runs after it, in the same turn.
  bool turn_came = false;
  Glib::signal_idle().connect_once([&] { turn_came = true; });
  ASSERT_TRUE(testing::WaitUntil([&] { return turn_came; }));
  EXPECT_EQ(clicks, 2);
  button_->set_sensitive(true);
  EXPECT_TRUE(atk_action_do_action(action, 0));
  EXPECT_TRUE(testing::WaitUntil([&] { return clicks == 3; }));
  // Exactly 3: the request lost above is not made up for when the panel is enabled again.
  EXPECT_EQ(clicks, 3);
}

TEST_F(PanelButtonTest, CaptionIsTheAccessibleNameAndAChangeIsAnnounced) {
  Show("STOP", kRed);
  AtkObject* accessible =
      gtk_widget_get_accessible(GTK_WIDGET(button_->gobj()));
  EXPECT_STREQ(atk_object_get_name(accessible), "STOP");
  std::vector<std::string> announced;
  // The unary plus makes the lambda a plain function pointer for G_CALLBACK. It can capture
  // nothing, so the vector is passed as user data.
  gulong handler = g_signal_connect(
      accessible, "notify::accessible-name",
      G_CALLBACK(+[](AtkObject* object, GParamSpec*, gpointer names) {
        static_cast<std::vector<std::string>*>(names)->push_back(
            atk_object_get_name(object));
      }),
      &announced);
  button_->SetCaption("RELOAD");
  EXPECT_STREQ(atk_object_get_name(accessible), "RELOAD");
  EXPECT_EQ(announced, std::vector<std::string>{"RELOAD"});
  // Disconnected before the vector goes out of scope, because the button lives on until the
  // fixture is destroyed.
  g_signal_handler_disconnect(accessible, handler);
}

}  // namespace
}  // namespace pipkin
