// The Password tab on its own, in a window standing in for the settings
// dialog.
#include "parental/password_tab.h"

#include <gtest/gtest.h>

#include <string>

#include "parental/dialog_script.h"
#include "service/parental_password.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::FindWidgetAs;
using testing::ScriptedMessageBoxes;
using testing::TempDir;
using testing::WaitUntil;

class PasswordTabTest : public ::testing::Test {
 protected:
  PasswordTabTest() : settings_(home_.Path("config/Moravik/Pipkin.conf")) {}

  void SetUp() override {
    tab_ = std::make_unique<PasswordTab>(settings_, boxes_, dialog_);
    dialog_.add(tab_->widget());
    dialog_.show_all();
    // The window is mapped only as the main loop runs. A failed ASSERT here makes gtest skip the
    // test body.
    ASSERT_TRUE(WaitUntil([&] { return dialog_.get_mapped(); }));
  }

  Gtk::Entry& Box(const char* name) {
    return FindWidgetAs<Gtk::Entry>(dialog_, name);
  }
  Gtk::Entry& Current() { return Box("current-password-box"); }
  Gtk::Entry& New() { return Box("new-password-box"); }
  Gtk::Entry& Again() { return Box("again-password-box"); }
  // Emits the button's signal with no pointer event, so the press itself moves no focus: a focus
  // change seen afterwards comes from the tab.
  void Press(const char* name) {
    FindWidgetAs<Gtk::Button>(dialog_, name).clicked();
  }
  // Both new-password boxes and their labels.
  bool NewBoxesEnabled() {
    // Sums the four sensitivities so that a mixed state shows up as a failure: 2 could mean boxes
    // enabled without their labels. A mixed state is still returned as false, since the EXPECT
    // does not stop the test.
    int enabled = 0;
    for (const char* name : {"new-password-box", "again-password-box",
                             "new-password-label", "again-password-label"}) {
      enabled += testing::FindWidget(dialog_, name)->is_sensitive();
    }
    EXPECT_TRUE(enabled == 0 || enabled == 4) << enabled;
    return enabled == 4;
  }
  bool AllEmpty() {
    return Current().get_text().empty() && New().get_text().empty() &&
           Again().get_text().empty();
  }
  void TypeAll(const std::string& current, const std::string& fresh,
               const std::string& again) {
    // The current box goes first, as a parent would type, because its change is what enables the
    // other two. set_text() also works on disabled entries, so the new texts arrive even when the
    // current one is empty.
    Current().set_text(current);
    New().set_text(fresh);
    Again().set_text(again);
  }
  // Made anew for each check, sharing only settings_ with the tab, so a check sees what was stored
  // and not what the tab remembers.
  ParentalPassword Password() { return ParentalPassword(settings_); }

  // The order of these members matters: settings_ takes its path from home_, and tab_ comes last
  // so that it is destroyed before the settings, message boxes and window it was made with.
  TempDir home_;
  SettingsStore settings_;
  ScriptedMessageBoxes boxes_;
  Gtk::Window dialog_;
  std::unique_ptr<PasswordTab> tab_;
};

// The new boxes follow the fact of a change, not the text: "x" enables them, and going back to ""
// leaves them enabled.
TEST_F(PasswordTabTest, TypingInTheCurrentBoxEnablesTheNewOnesForGood) {
  EXPECT_TRUE(AllEmpty());
  EXPECT_FALSE(NewBoxesEnabled());
  for (const char* name :
       {"current-password-box", "new-password-box", "again-password-box"}) {
    EXPECT_FALSE(Box(name).get_visibility()) << name;
    EXPECT_EQ(Box(name).get_invisible_char(), U'*') << name;
  }
  Current().set_text("x");
  EXPECT_TRUE(NewBoxesEnabled());
  Current().set_text("");
  EXPECT_TRUE(NewBoxesEnabled());
}

TEST_F(PasswordTabTest, RefusedApplySaysWhichTestsFailed) {
  constexpr char kCurrentWrong[] = "The current password is not right.\n";
  constexpr char kNewDiffer[] = "The two new passwords are not the same.\n";
  constexpr char kEnterAgain[] = "Enter your password again...";
  struct Case {
    const char* name;
    const char* current;
    const char* fresh;
    const char* again;
    std::string said;
  };
  // A refusal joins one line per failed test, the current password first, and ends with the
  // request to enter it again. With "Secret" stored, "Secret " fails for its trailing space and
  // "Apple" differs from "Pear", so the last case gets both lines.
  const Case kCases[] = {
      {"new texts differ in case", "Secret", "Apple", "apple",
       std::string(kNewDiffer) + kEnterAgain},
      {"wrong current password", "secret", "Apple", "Apple",
       std::string(kCurrentWrong) + kEnterAgain},
      // No question about the empty password before both tests hold.
      {"nothing typed", "", "", "", std::string(kCurrentWrong) + kEnterAgain},
      {"both wrong", "Secret ", "Apple", "Pear",
       std::string(kCurrentWrong) + kNewDiffer + kEnterAgain},
  };
  // Stored once for the whole loop: each case relies on the refusals before it having left the
  // password alone.
  ASSERT_TRUE(Password().StorePassword("Secret"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The boxes pile up over the cases, so the count is taken relative to this one: the third case
    // starts at 2 and expects 3.
    size_t asked = boxes_.asked().size();
    TypeAll(c.current, c.fresh, c.again);
    Press("password-tab-apply");
    ASSERT_EQ(boxes_.asked().size(), asked + 1);
    EXPECT_EQ(boxes_.asked().back().kind, MessageKind::kRefusal);
    EXPECT_EQ(boxes_.asked().back().text, c.said);
    EXPECT_EQ(boxes_.asked().back().title, "Error!");
    EXPECT_TRUE(AllEmpty());
    // Emptying the current box is itself a change, which enables the new boxes, so a refusal has
    // to disable them after the emptying.
    EXPECT_FALSE(NewBoxesEnabled());
    EXPECT_EQ(dialog_.get_focus(), &Current());
    EXPECT_TRUE(Password().VerifyPassword("Secret"));
  }
}

TEST_F(PasswordTabTest, AcceptedApplyReplacesThePassword) {
  ASSERT_TRUE(Password().StorePassword("Secret"));
  TypeAll("Secret", "Apple pie", "Apple pie");
  Press("password-tab-apply");
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kNotice);
  EXPECT_EQ(boxes_.asked()[0].text,
            "Write down your new password! Don't forget it!!!");
  EXPECT_EQ(boxes_.asked()[0].title, "Password changed!");
  EXPECT_TRUE(AllEmpty());
  // Emptying the current box ran its change rule.
  EXPECT_TRUE(NewBoxesEnabled());
  EXPECT_TRUE(Password().VerifyPassword("Apple pie"));
  // The old password must fail as well, which shows it was replaced and not kept beside the new
  // one.
  EXPECT_FALSE(Password().VerifyPassword("Secret"));
}

// The empty password opens the settings with Enter: it is stored only once
// the parent has said so.
TEST_F(PasswordTabTest, AnEmptyNewPasswordIsAskedAboutFirst) {
  constexpr char kQuestion[] =
      "The new password is empty: anyone will be able to open these "
      "settings. Keep no password?";
  ASSERT_TRUE(Password().StorePassword("Secret"));
  TypeAll("Secret", "", "");
  // Puts the focus where it is expected after the answer No, so the check below fails if asking or
  // declining moves it elsewhere.
  New().grab_focus();
  // Set before the press, because the question is asked and answered inside Press().
  boxes_.Answer(MessageAnswer::kNo);
  Press("password-tab-apply");
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kQuestion);
  EXPECT_EQ(boxes_.asked()[0].text, kQuestion);
  // Nothing stored and nothing else said: the parent types a new password.
  EXPECT_TRUE(Password().VerifyPassword("Secret"));
  EXPECT_FALSE(Password().VerifyPassword(""));
  EXPECT_EQ(Current().get_text(), "Secret");
  EXPECT_TRUE(NewBoxesEnabled());
  EXPECT_EQ(dialog_.get_focus(), &New());

  // The No left "Secret" and the two empty texts in place, so a second Apply needs no typing. It
  // asks again and then confirms, which makes three boxes in all.
  boxes_.Answer(MessageAnswer::kYes);
  Press("password-tab-apply");
  ASSERT_EQ(boxes_.asked().size(), 3u);
  EXPECT_EQ(boxes_.asked()[1].text, kQuestion);
  EXPECT_EQ(boxes_.asked()[2].title, "Password changed!");
  EXPECT_TRUE(AllEmpty());
  EXPECT_TRUE(Password().VerifyPassword(""));
}

// An empty password that was stored is matched by an empty box, but having none stored matches
// nothing. The three texts are equal in both rounds, so only the current password test can refuse
// them.
TEST_F(PasswordTabTest, WithNoPasswordStoredEveryApplyIsRefused) {
  for (const char* text : {"", "Secret"}) {
    TypeAll(text, text, text);
    Press("password-tab-apply");
    EXPECT_EQ(boxes_.asked().back().title, "Error!") << text;
  }
  // The refused Applies must not have stored a first password through this tab.
  EXPECT_FALSE(Password().HasPassword());
}

TEST_F(PasswordTabTest, CancelEmptiesAndDisablesWithoutAWord) {
  ASSERT_TRUE(Password().StorePassword("Secret"));
  TypeAll("Secret", "Apple", "Apple");
  // Moves the focus off the current box, so that finding it there afterwards proves Cancel put it
  // back.
  New().grab_focus();
  Press("password-tab-cancel");
  EXPECT_TRUE(AllEmpty());
  EXPECT_FALSE(NewBoxesEnabled());
  EXPECT_EQ(dialog_.get_focus(), &Current());
  EXPECT_TRUE(boxes_.asked().empty());
  EXPECT_TRUE(Password().VerifyPassword("Secret"));
}

TEST_F(PasswordTabTest, FocusWalksTheBoxesThenApplyThenCancel) {
  // Tab passes over disabled widgets, so the new boxes must be enabled before the walk can include
  // them.
  Current().set_text("x");
  Current().grab_focus();
  std::vector<std::string> order;
  // Four presses starting from the current box record the four widgets after it; the current box
  // itself is not in the list.
  for (int i = 0; i < 4; ++i) {
    testing::PressKey(dialog_, GDK_KEY_Tab);
    order.push_back(dialog_.get_focus()->get_name());
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "new-password-box", "again-password-box",
                       "password-tab-apply", "password-tab-cancel"}));
}

}  // namespace
}  // namespace pipkin
