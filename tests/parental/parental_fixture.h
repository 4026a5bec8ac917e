#ifndef PIPKIN_TESTS_PARENTAL_PARENTAL_FIXTURE_H_
#define PIPKIN_TESTS_PARENTAL_PARENTAL_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "browser/browser_window_fixture.h"
#include "parental/dialog_script.h"
#include "service/parental_password.h"
#include "parental/settings_dialog.h"

namespace pipkin {

using testing::CloseByTitleBar;
using testing::DialogScript;
using testing::FocusOf;
using testing::PressKey;
using testing::ShownWindowWith;

// The browser window with the parent's road through "RC" into the settings
// dialog.
class ParentalTest : public BrowserWindowTest {
 protected:
  void SetUp() override { window_ = Open(); }

  // The click on "RC"; returns when the last dialog it opened has closed.
  bool ClickRemoteControl(DialogScript& script) {
    return script.Run(
        [&] { Click(*FindWidget(*window_, "remote-control-button")); });
  }

  static Gtk::Entry& Box(Gtk::Window& window, const char* name) {
    return FindWidgetAs<Gtk::Entry>(window, name);
  }
  // As a click on it does (GTK's buttons take the pointer in a window of
  // their own that the test's events cannot reach).
  static void ClickButton(Gtk::Window& window, const char* name) {
    FindWidgetAs<Gtk::Button>(window, name).clicked();
  }
  static void Type(Gtk::Window& window, const char* box,
                   const std::string& text) {
    Box(window, box).set_text(text);
  }

  // Types the password into the password dialog and presses its OK.
  static DialogScript::Step EnterPassword(const std::string& text) {
    return [text](Gtk::Window& dialog) {
      Type(dialog, "password-box", text);
      ClickButton(dialog, "password-ok");
    };
  }
  // Chooses the first password, typed twice.
  static DialogScript::Step ChooseFirstPassword(const std::string& text) {
    return [text](Gtk::Window& dialog) {
      Type(dialog, "first-password-box", text);
      Type(dialog, "second-password-box", text);
      ClickButton(dialog, "first-password-ok");
    };
  }
  // Notes that the settings dialog is shown, then runs `then` in it and
  // closes it with OK.
  DialogScript::Step InSettings(
      std::function<void(Gtk::Window&)> then = nullptr) {
    return [this, then](Gtk::Window& dialog) {
      ++settings_shown_;
      if (then) then(dialog);
      ClickButton(dialog, "settings-ok");
    };
  }

  void StorePassword(const std::string& text) {
    ASSERT_TRUE(ParentalPassword(settings_).StorePassword(text));
  }

  std::unique_ptr<BrowserWindow> window_;
  int settings_shown_ = 0;
};

}  // namespace pipkin

#endif  // PIPKIN_TESTS_PARENTAL_PARENTAL_FIXTURE_H_
