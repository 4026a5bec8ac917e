// The browser window's panels and speakers as assistive technologies see
// them through ATK, in this process: push buttons with a click action that
// takes the road a mouse click takes.
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "browser/browser_window_fixture.h"
#include "support/http_server.h"

namespace pipkin {
namespace {

using testing::HttpServer;

constexpr char kAboutBoxTitle[] = " About Moravik Pipkin";

class AccessibilityTest : public BrowserWindowTest {
 protected:
  void SetUp() override {
    window_ = Open();
    ASSERT_TRUE(WaitForHomePage(*window_));
  }

  AtkObject* Accessible(const char* name) {
    return gtk_widget_get_accessible(FindWidget(*window_, name)->gobj());
  }
  bool Press(const char* name) {
    return atk_action_do_action(ATK_ACTION(Accessible(name)), 0);
  }
  bool Enabled(const char* name) {
    AtkStateSet* states = atk_object_ref_state_set(Accessible(name));
    bool enabled = atk_state_set_contains_state(states, ATK_STATE_ENABLED);
    g_object_unref(states);
    return enabled;
  }

  bool Visit(const std::string& address) {
    auto& box = FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box");
    box.get_entry()->set_text(address);
    box.get_entry()->activate();
    return WaitUntil([&] {
      return window_->web_view().CurrentAddress() == address &&
             !window_->web_view().IsLoading();
    });
  }

  // Starts `press` and runs `inside` on each window titled `title` that it
  // shows, while it is shown, from whichever main loop runs then (a modal
  // window's own included); each is hidden afterwards. False when none was
  // shown.
  bool WhilePressShows(const std::function<void()>& press,
                       const std::string& title,
                       const std::function<void(Gtk::Window&)>& inside) {
    bool shown = false;
    sigc::connection watch = Glib::signal_timeout().connect(
        [&] {
          for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            if (window->get_title() == title && window->get_mapped()) {
              shown = true;
              inside(*window);
              window->hide();
            }
          }
          return true;
        },
        5);
    press();
    // Comes back only once the press's handling, modal loops and all, has
    // ended.
    bool done = WaitUntil([&] { return shown; });
    watch.disconnect();
    return done;
  }

  HttpServer server_;
  std::unique_ptr<BrowserWindow> window_;
};

TEST_F(AccessibilityTest, PanelsAndSpeakersArePushButtonsNamedByCaption) {
  struct Case {
    const char* widget;
    const char* name;
  };
  const Case kCases[] = {
      {"power-button", "ON"},
      {"remote-control-button", "RC"},
      {"home-button", "Home"},
      {"back-button", "<<"},
      {"stop-button", "RELOAD"},  // the home page has been received
      {"forward-button", ">>"},
      {"favorites-button", "Favorites"},
      {"left-speaker", "About Moravik Pipkin"},
      {"right-speaker", "About Moravik Pipkin"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.widget);
    AtkObject* accessible = Accessible(c.widget);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PUSH_BUTTON);
    EXPECT_STREQ(atk_object_get_name(accessible), c.name);
    // Not a panel holding a label that says the name a second time.
    EXPECT_EQ(atk_object_get_n_accessible_children(accessible), 0);
    ASSERT_TRUE(ATK_IS_ACTION(accessible));
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(accessible)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(accessible), 0), "click");
  }
}

TEST_F(AccessibilityTest, StopReloadIsNamedByItsCaptionAsItChanges) {
  AtkObject* accessible = Accessible("stop-button");
  int announced = 0;
  gulong handler = g_signal_connect_swapped(
      accessible, "notify::accessible-name",
      G_CALLBACK(+[](int* count) { ++*count; }), &announced);
  HttpServer::Response hanging;
  hanging.hang = true;
  server_.Serve("/slow", hanging);
  auto& box = FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box");
  box.get_entry()->set_text(server_.Url("/slow"));
  box.get_entry()->activate();
  EXPECT_TRUE(WaitUntil(
      [&] { return std::string(atk_object_get_name(accessible)) == "STOP"; }));
  EXPECT_GE(announced, 1);

  HttpServer::Response page;
  page.body = "<p>slow</p>";
  server_.Release("/slow", page);
  EXPECT_TRUE(WaitUntil([&] {
    return std::string(atk_object_get_name(accessible)) == "RELOAD";
  }));
  EXPECT_GE(announced, 2);
  g_signal_handler_disconnect(accessible, handler);
}

TEST_F(AccessibilityTest, HomeBackAndForwardActionsNavigateAsClicksDo) {
  server_.ServePage("/a", "<title>A</title>");
  // Forward is disabled until Back has gone back: its action, like a
  // click, does nothing.
  EXPECT_FALSE(Enabled("forward-button"));
  EXPECT_FALSE(Press("forward-button"));

  ASSERT_TRUE(Visit(server_.Url("/a")));
  ASSERT_TRUE(Press("home-button"));
  EXPECT_TRUE(WaitForHomePage(*window_));

  ASSERT_TRUE(Press("back-button"));
  EXPECT_TRUE(WaitUntil([&] {
    return window_->web_view().CurrentAddress() == server_.Url("/a") &&
           !window_->web_view().IsLoading();
  }));
  EXPECT_TRUE(Enabled("forward-button"));
  ASSERT_TRUE(Press("forward-button"));
  EXPECT_TRUE(WaitForHomePage(*window_));
}

TEST_F(AccessibilityTest, PowerActionAsksTheQuitQuestion) {
  boxes_.Answer(MessageAnswer::kNo);
  ASSERT_TRUE(Press("power-button"));
  ASSERT_TRUE(WaitUntil([&] { return boxes_.asked().size() == 1; }));
  EXPECT_EQ(boxes_.asked()[0].text, "Are you sure you want to QUIT ?");
  EXPECT_TRUE(calls_.empty());

  boxes_.Answer(MessageAnswer::kYes);
  ASSERT_TRUE(Press("power-button"));
  EXPECT_TRUE(WaitUntil([&] { return !calls_.empty(); }));
  EXPECT_EQ(calls_, std::vector<std::string>{"end program"});
}

TEST_F(AccessibilityTest, ActionsOpenTheirModalDialogsWhichHoldTheInput) {
  struct Case {
    const char* control;
    const char* title;
  };
  const Case kCases[] = {
      {"left-speaker", kAboutBoxTitle},
      {"right-speaker", kAboutBoxTitle},
      {"favorites-button", " Favorites"},
      // No password yet: the first-password dialog, then the password
      // dialog.
      {"remote-control-button", " Pipkin"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.control);
    bool refused = false;
    EXPECT_TRUE(WhilePressShows([&] { EXPECT_TRUE(Press(c.control)); }, c.title,
                                [&](Gtk::Window&) {
                                  // While the dialog is up, the browser
                                  // window takes no click: not from a
                                  // mouse, and not from an assistive
                                  // technology.
                                  refused = !Press("home-button") &&
                                            !Press(c.control);
                                }));
    EXPECT_TRUE(refused);
  }
}

}  // namespace
}  // namespace pipkin
