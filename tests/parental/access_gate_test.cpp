// The road from "RC" through the password dialogs into the settings dialog,
// with the parent's answers scripted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "parental/parental_fixture.h"

namespace pipkin {
namespace {

using AccessGateTest = ParentalTest;

// Gathers the titles in the order the boxes were shown, so that a test can compare a whole run of
// boxes with one vector, such as four refusals with four times "Error!".
std::vector<std::string> Titles(const std::vector<testing::AskedMessage>& m) {
  std::vector<std::string> titles;
  for (const testing::AskedMessage& message : m) {
    titles.push_back(message.title);
  }
  return titles;
}

// Each Then pairs the name of a widget in the awaited dialog with a step that is handed that
// dialog. The steps follow the parent's road: choose a password, enter it, reach the settings. A
// second script then runs the same click with the password already stored.
TEST_F(AccessGateTest, FirstRunChoosesAPasswordThenAsksForIt) {
  DialogScript script;
  script
      .Then("first-password-box",
            [&](Gtk::Window& dialog) {
              EXPECT_EQ(dialog.get_title(), " Pipkin");
              EXPECT_TRUE(dialog.get_modal());
              EXPECT_EQ(dialog.get_transient_for(), window_.get());
              EXPECT_FALSE(dialog.get_resizable());
              EXPECT_TRUE(dialog.get_skip_taskbar_hint());
              ExpectCentred(dialog, 3900, 2010);
              Gtk::Entry& first = Box(dialog, "first-password-box");
              Gtk::Entry& second = Box(dialog, "second-password-box");
              EXPECT_EQ(FocusOf(dialog), &first);
              EXPECT_FALSE(first.get_visibility());
              EXPECT_EQ(first.get_invisible_char(), U'*');
              // The second box and its label start disabled, and text in the first box is what
              // enables them. The check has to come before set_text below.
              EXPECT_FALSE(second.is_sensitive());
              EXPECT_FALSE(
                  FindWidget(dialog, "second-password-label")->is_sensitive());
              // Enter with nothing typed leaves the focus where it is.
              PressKey(dialog, GDK_KEY_Return);
              EXPECT_EQ(FocusOf(dialog), &first);

              // Setting the text is enough to enable the second box, without key presses. From
              // here Enter walks from the first box to the second and then to the button, and
              // accepts nothing on the way.
              first.set_text("Secret 1");
              EXPECT_TRUE(second.is_sensitive());
              PressKey(dialog, GDK_KEY_Return);
              EXPECT_EQ(FocusOf(dialog), &second);
              second.set_text("Secret 1");
              PressKey(dialog, GDK_KEY_Return);
              EXPECT_EQ(FocusOf(dialog),
                        FindWidget(dialog, "first-password-ok"));
              // Enter only moved the focus: nothing was accepted.
              EXPECT_TRUE(boxes_.asked().empty());
              EXPECT_TRUE(dialog.get_visible());
              // This click is what accepts the password. The notice about not forgetting it comes
              // from here, so one box has been asked by the time the next step runs.
              ClickButton(dialog, "first-password-ok");
            })
      .Then("password-box",
            [&](Gtk::Window& dialog) {
              // The first dialog has been hidden, contents kept.
              FirstPasswordDialog* first =
                  window_->access_gate().first_password_dialog();
              // ASSERT_NE returns from this lambda alone, which is enough to keep a null pointer
              // from being used in the lines below.
              ASSERT_NE(first, nullptr);
              EXPECT_FALSE(first->get_visible());
              EXPECT_EQ(Box(*first, "first-password-box").get_text(),
                        "Secret 1");
              EXPECT_EQ(dialog.get_title(), " Pipkin");
              ExpectCentred(dialog, 3495, 1380);
              EXPECT_EQ(FocusOf(dialog), &Box(dialog, "password-box"));
              PressKey(dialog, GDK_KEY_Return);
              EXPECT_EQ(FocusOf(dialog), FindWidget(dialog, "password-ok"));
              // The one box so far is the notice from the first dialog. Enter in the password box
              // moved the focus to the button and checked nothing, or a refusal would have made it
              // two.
              EXPECT_EQ(boxes_.asked().size(), 1u);
              // EnterPassword builds a step instead of taking one, hence the second pair of
              // parentheses when it is used inside another step.
              EnterPassword("Secret 1")(dialog);
            })
      .Then("settings-tabs", InSettings([](Gtk::Window& dialog) {
              ExpectCentred(dialog, 5265, 5670);
              Gtk::Allocation client = dialog.get_child()->get_allocation();
              // The expected size is given in units of fifteen to the pixel, so the client area
              // has to be 5265 / 15 = 351 pixels wide and 5670 / 15 = 378 high.
              EXPECT_EQ(client.get_width(), 5265 / 15);
              EXPECT_EQ(client.get_height(), 5670 / 15);
            }));
  ASSERT_TRUE(ClickRemoteControl(script));
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kNotice);
  EXPECT_EQ(boxes_.asked()[0].text,
            "Your password is very important. Do not forget it!");
  EXPECT_EQ(boxes_.asked()[0].title, "Atention!");
  EXPECT_EQ(settings_shown_, 1);
  // A ParentalPassword made afresh over the same settings knows the password, so it was stored
  // there and not just remembered by the dialogs.
  EXPECT_TRUE(ParentalPassword(settings_).VerifyPassword("Secret 1"));

  // From now on "RC" goes straight to the password dialog.
  DialogScript again;
  again.Then("password-box", EnterPassword("Secret 1"))
      .Then("settings-tabs", InSettings());
  ASSERT_TRUE(ClickRemoteControl(again));
  EXPECT_EQ(settings_shown_, 2);
  // Still the one notice of the first run: the second click brought neither another notice nor a
  // refusal.
  EXPECT_EQ(boxes_.asked().size(), 1u);
}

// Every refused pair is tried in one and the same dialog, which stays open and empties both boxes
// each time. Closing it without a password must leave nothing stored and no way into the settings.
TEST_F(AccessGateTest, FirstPasswordRefusesEmptyOrDifferentTexts) {
  struct Case {
    const char* first;
    const char* second;
  };
  // The comparison minds case and trailing spaces, and two empty texts are refused although they
  // are equal. The first pair has to start with a text that is not empty: it enables the second
  // box, which the pairs with an empty first text could not do themselves.
  constexpr Case kCases[] = {
      {"Secret", "secret"}, {"", ""}, {"Secret", "Secret "}, {"", "Secret"}};
  DialogScript script;
  script.Then("first-password-box", [&](Gtk::Window& dialog) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.first) + "|" + c.second);
      // The count before the click lets the assertion below prove that exactly one box was added.
      // After that, back() is sure to be the box of this case.
      size_t asked = boxes_.asked().size();
      Type(dialog, "first-password-box", c.first);
      Type(dialog, "second-password-box", c.second);
      ClickButton(dialog, "first-password-ok");
      ASSERT_EQ(boxes_.asked().size(), asked + 1);
      EXPECT_EQ(boxes_.asked().back().kind, MessageKind::kRefusal);
      EXPECT_EQ(boxes_.asked().back().text, "Enter your password again...");
      EXPECT_EQ(boxes_.asked().back().title, "Error!");
      EXPECT_EQ(Box(dialog, "first-password-box").get_text(), "");
      EXPECT_EQ(Box(dialog, "second-password-box").get_text(), "");
      EXPECT_EQ(FocusOf(dialog), &Box(dialog, "first-password-box"));
      // Once enabled, the second box stays so.
      EXPECT_TRUE(Box(dialog, "second-password-box").is_sensitive());
      EXPECT_TRUE(dialog.get_visible());
    }
    // Escape closes nothing.
    PressKey(dialog, GDK_KEY_Escape);
    EXPECT_TRUE(dialog.get_visible());
    CloseByTitleBar(dialog);
  });
  // Closed without OK: the password dialog still follows, and nothing
  // verifies in it.
  script.Then("password-box", EnterPassword(""))
      .Then("password-box", EnterPassword("Secret"))
      .Then("password-box", [](Gtk::Window& dialog) {
        // Cancel is the way out here, since with no password stored no text can pass this dialog.
        ClickButton(dialog, "password-cancel");
      });
  ASSERT_TRUE(ClickRemoteControl(script));
  // Four refusals from the pairs above, then one for the empty text and one for "Secret" in the
  // password dialog, six in all. An empty text does not pass as the password when none has been
  // stored.
  EXPECT_EQ(boxes_.asked().size(), std::size(kCases) + 2);
  EXPECT_EQ(settings_shown_, 0);
  EXPECT_FALSE(ParentalPassword(settings_).HasPassword());
  // The gate has let go of the closed dialog, so what was typed in it cannot turn up at the next
  // click.
  EXPECT_EQ(window_->access_gate().first_password_dialog(), nullptr);

  // The next click offers a new, empty first-password dialog.
  DialogScript next;
  next.Then("first-password-box",
            [&](Gtk::Window& dialog) {
              EXPECT_EQ(Box(dialog, "first-password-box").get_text(), "");
              EXPECT_FALSE(Box(dialog, "second-password-box").is_sensitive());
              // The untouched state is checked first, because ChooseFirstPassword fills the boxes
              // of this same dialog.
              ChooseFirstPassword("Secret")(dialog);
            })
      .Then("password-box", EnterPassword("Secret"))
      .Then("settings-tabs", InSettings());
  ASSERT_TRUE(ClickRemoteControl(next));
  EXPECT_EQ(settings_shown_, 1);
}

// The names of the widgets Tab walks through, from the focus at the start.
std::vector<std::string> TabWalk(Gtk::Window& dialog, int steps) {
  std::vector<std::string> names;
  for (int i = 0; i < steps; ++i) {
    PressKey(dialog, GDK_KEY_Tab);
    // A window without focus is recorded as an empty name, so the walk keeps one entry for each
    // key press and a lost focus shows up at its place in the list.
    names.push_back(FocusOf(dialog) ? FocusOf(dialog)->get_name() : "");
  }
  return names;
}

// Each dialog has three stops, and three presses must end where the walk began. That shows both
// the order and that no further control takes part in it.
TEST_F(AccessGateTest, TabWalksTheControlsInTheirOrder) {
  DialogScript script;
  script
      .Then("first-password-box",
            [&](Gtk::Window& dialog) {
              // The text enables the second box. Tab passes over disabled widgets, so without it
              // the walk would miss that stop.
              Type(dialog, "first-password-box", "x");
              EXPECT_EQ(TabWalk(dialog, 3),
                        (std::vector<std::string>{"second-password-box",
                                                  "first-password-ok",
                                                  "first-password-box"}));
              CloseByTitleBar(dialog);
            })
      .Then("password-box", [&](Gtk::Window& dialog) {
        // "O K" comes before "Cancel", though it stands to its right.
        EXPECT_EQ(TabWalk(dialog, 3),
                  (std::vector<std::string>{"password-ok", "password-cancel",
                                            "password-box"}));
        ClickButton(dialog, "password-cancel");
      });
  ASSERT_TRUE(ClickRemoteControl(script));
}

// The dialog stays open after a wrong password, so the steps that follow one another here all name
// the same widget. Each refusal must empty the box and put the focus back in it.
TEST_F(AccessGateTest, WrongPasswordsAreRefusedUntilTheRightOne) {
  StorePassword("Secret");
  DialogScript script;
  // The wrong texts differ from "Secret" in case, by a trailing space, or by being empty, so each
  // would pass if the check folded case, trimmed, or took an empty text for no attempt.
  for (const char* wrong : {"secret", "Secret ", "", "SECRET"}) {
    // The text is captured by value because the step runs later, inside ClickRemoteControl, when
    // the loop variable is gone. What is captured by reference outlives the script.
    script.Then("password-box", [&, wrong](Gtk::Window& dialog) {
      // Past any wait that wrong ones before asked for.
      clock_.Advance(60);
      EnterPassword(wrong)(dialog);
      EXPECT_TRUE(dialog.get_visible()) << wrong;
      EXPECT_EQ(Box(dialog, "password-box").get_text(), "") << wrong;
      EXPECT_EQ(FocusOf(dialog), &Box(dialog, "password-box")) << wrong;
    });
  }
  script
      .Then("password-box",
            [&](Gtk::Window& dialog) {
              // Four wrong passwords came before this one. The next test shows that four in a row
              // ask for ten seconds, so sixty are ample.
              clock_.Advance(60);
              EnterPassword("Secret")(dialog);
            })
      .Then("settings-tabs", InSettings());
  ASSERT_TRUE(ClickRemoteControl(script));
  // One refusal for each of the four wrong texts, and none for the right one.
  EXPECT_EQ(Titles(boxes_.asked()), std::vector<std::string>(4, "Error!"));
  EXPECT_EQ(boxes_.asked()[0].text, "Enter your password again...");
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_EQ(settings_shown_, 1);
  // A password stored, the first-password dialog was never needed.
  EXPECT_EQ(window_->access_gate().first_password_dialog(), nullptr);
}

// The password dialog's label and OK while a wait lasts, or "ask" when the
// parent may try.
std::string WaitShown(Gtk::Window& dialog) {
  std::string label =
      FindWidgetAs<Gtk::Label>(dialog, "password-label").get_text();
  bool ok = FindWidget(dialog, "password-ok")->is_sensitive();
  if (label == "Enter your password" && ok) return "ask";
  // An enabled OK during a wait is added to the text, so that it cannot pass for a proper wait:
  // "Wait 5 seconds, OK enabled" does not equal "Wait 5 seconds". In the same way the usual label
  // with OK disabled does not come out as "ask".
  return label + (ok ? ", OK enabled" : "");
}

// The waits expected here are none after one or two wrong passwords in a row, five seconds after
// the third and ten after the fourth. The test follows the count through a wait, a cancelled
// dialog, a new window and finally a right password.
TEST_F(AccessGateTest, WrongPasswordsInARowMakeEachFurtherTryWait) {
  // With no password stored there is nothing to guess, and no wait.
  DialogScript none;
  none.Then("first-password-box",
            [](Gtk::Window& dialog) { CloseByTitleBar(dialog); })
      .Then("password-box", [&](Gtk::Window& dialog) {
        // Four tries, one more than it takes to bring a wait once a password is stored.
        for (const char* text : {"one", "two", "three", "four"}) {
          EnterPassword(text)(dialog);
        }
        EXPECT_EQ(WaitShown(dialog), "ask");
        ClickButton(dialog, "password-cancel");
      });
  ASSERT_TRUE(ClickRemoteControl(none));
  // Drops the refusals of the part without a password, so that the counts below start from zero.
  boxes_ = {};

  StorePassword("Secret");
  DialogScript script;
  script.Then("password-box", [&](Gtk::Window& dialog) {
    // Two wrong passwords are still free. This also shows that the four tries made before a
    // password was stored were not counted, or the first of these would bring a wait.
    for (const char* wrong : {"one", "two"}) {
      EnterPassword(wrong)(dialog);
      EXPECT_EQ(WaitShown(dialog), "ask");
    }
    EnterPassword("three")(dialog);
    EXPECT_EQ(WaitShown(dialog), "Wait 5 seconds");
    // Nothing is checked meanwhile, not even the right password.
    size_t asked = boxes_.asked().size();
    // A right password entered too early is neither accepted nor refused: the dialog stays, and no
    // box is added to the count taken just before.
    EnterPassword("Secret")(dialog);
    EXPECT_TRUE(dialog.get_visible());
    EXPECT_EQ(boxes_.asked().size(), asked);
    clock_.Advance(4);
    // Advancing the clock does not change the label by itself. The dialog catches up a little
    // later, so the test waits for the text. Five seconds less four leaves one, with "second" in
    // the singular.
    EXPECT_TRUE(
        WaitUntil([&] { return WaitShown(dialog) == "Wait 1 second"; }));
    clock_.Advance(1);
    EXPECT_TRUE(WaitUntil([&] { return WaitShown(dialog) == "ask"; }));
    // Sitting out the wait does not clear the count: this is the fourth in a row, so the wait
    // grows from five seconds to ten.
    EnterPassword("four")(dialog);
    EXPECT_EQ(WaitShown(dialog), "Wait 10 seconds");
    ClickButton(dialog, "password-cancel");
  });
  ASSERT_TRUE(ClickRemoteControl(script));
  // "one", "two", "three" and "four" were refused. "Secret", entered during the wait, brought no
  // box.
  EXPECT_EQ(Titles(boxes_.asked()), std::vector<std::string>(4, "Error!"));
  EXPECT_EQ(settings_shown_, 0);

  // The count survives a restart of the program.
  window_.reset();
  window_ = Open();
  DialogScript restarted;
  restarted
      .Then(
          "password-box",
          [&](Gtk::Window& dialog) {
            // The clock has not moved since the fourth wrong password, so the new window must show
            // the full ten seconds although the dialog was cancelled in between.
            EXPECT_EQ(WaitShown(dialog), "Wait 10 seconds");
            clock_.Advance(10);
            EXPECT_TRUE(WaitUntil([&] { return WaitShown(dialog) == "ask"; }));
            EnterPassword("Secret")(dialog);
          })
      .Then("settings-tabs", InSettings());
  ASSERT_TRUE(ClickRemoteControl(restarted));
  EXPECT_EQ(settings_shown_, 1);

  // The right one started the count again.
  DialogScript after;
  after.Then("password-box", [&](Gtk::Window& dialog) {
    // Had the earlier wrong passwords still counted, the first of these two would already bring a
    // wait.
    for (const char* wrong : {"one", "two"}) EnterPassword(wrong)(dialog);
    EXPECT_EQ(WaitShown(dialog), "ask");
    ClickButton(dialog, "password-cancel");
  });
  ASSERT_TRUE(ClickRemoteControl(after));
}

TEST_F(AccessGateTest, CancelAndCloseReturnToTheWindowWhichTookNoInput) {
  StorePassword("Secret");
  DialogScript script;
  script
      .Then("password-box",
            [&](Gtk::Window& dialog) {
              PressKey(dialog, GDK_KEY_Escape);
              EXPECT_TRUE(dialog.get_visible());
              // The browser window takes no input while a dialog is open.
              Click(*FindWidget(*window_, "power-button"));
              EXPECT_TRUE(boxes_.asked().empty());
              // The text typed before Cancel is the right password, which makes the empty box in
              // the next step worth checking: nothing typed is kept for the next opening.
              Type(dialog, "password-box", "Secret");
              ClickButton(dialog, "password-cancel");
            })
      .Then("password-box", [&](Gtk::Window& dialog) {
        EXPECT_EQ(Box(dialog, "password-box").get_text(), "");
        CloseByTitleBar(dialog);
      });
  // The script runs around two clicks of its own, because a click returns while its dialog is
  // still open. Clicking again without waiting would press a button of a window that takes no
  // input.
  ASSERT_TRUE(script.Run([&] {
    Click(*FindWidget(*window_, "remote-control-button"));
    // The second click once the first one's dialog has closed.
    WaitUntil([&] { return !window_->access_gate().is_open(); });
    Click(*FindWidget(*window_, "remote-control-button"));
  }));
  EXPECT_EQ(settings_shown_, 0);
  EXPECT_TRUE(boxes_.asked().empty());
  EXPECT_TRUE(calls_.empty());
  // Back in the window, its controls answer again.
  boxes_.Answer(MessageAnswer::kNo);
  // The same button brings a box now. So the silence during the dialog came from the window taking
  // no input, not from a button that asks nothing.
  Click(*FindWidget(*window_, "power-button"));
  EXPECT_EQ(boxes_.asked().size(), 1u);
}

// The click that opens the gate returns with its dialog shown, so that a
// press through the accessibility bus gives the bus back; the dialog's
// answer comes later, from the one main loop.
TEST_F(AccessGateTest, ClickReturnsWithTheDialogShownAndItsAnswerComesLater) {
  StorePassword("Secret");
  // No script is used here, since what holds at the moment Click returns is the very thing under
  // test.
  Click(*FindWidget(*window_, "remote-control-button"));
  Gtk::Window* dialog = ShownWindowWith("password-box");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->get_modal());
  EXPECT_TRUE(window_->access_gate().is_open());
  ASSERT_TRUE(WaitUntil([&] { return dialog->get_mapped(); }));
  EnterPassword("Secret")(*dialog);
  EXPECT_FALSE(dialog->get_visible());
  ASSERT_NE(window_->settings_dialog(), nullptr);
  EXPECT_TRUE(window_->settings_dialog()->get_visible());
  // The gate counts as open through the settings dialog too. It closes with that dialog's OK, not
  // with the accepted password.
  EXPECT_TRUE(window_->access_gate().is_open());
  ClickButton(*window_->settings_dialog(), "settings-ok");
  EXPECT_FALSE(window_->access_gate().is_open());
}

TEST_F(AccessGateTest, PasswordThatCannotBeStoredIsNotAnnounced) {
  // The settings store's directory is a file: nothing can be written.
  std::filesystem::create_directories(home_.Path("config"));
  // An ordinary file takes the name the directory needs, so creating anything below it fails.
  WriteBytes(home_.Path("config/Moravik"), "");
  DialogScript script;
  script
      .Then("first-password-box",
            [&](Gtk::Window& dialog) {
              ChooseFirstPassword("Secret")(dialog);
              // A failed save leaves the first dialog open. It then has to be closed by its title
              // bar for the password dialog to follow.
              EXPECT_TRUE(dialog.get_visible());
              CloseByTitleBar(dialog);
            })
      .Then("password-box", EnterPassword("Secret"))
      .Then("password-box", [](Gtk::Window& dialog) {
        ClickButton(dialog, "password-cancel");
      });
  ASSERT_TRUE(ClickRemoteControl(script));
  // One refusal for the password that could not be stored, and one for entering it afterwards,
  // when there is nothing it could match.
  ASSERT_EQ(boxes_.asked().size(), 2u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_EQ(boxes_.asked()[0].title, "Error!");
  // The wording of the failure is left free. What matters is that the parent is not told to
  // remember a password that was not kept.
  EXPECT_NE(boxes_.asked()[0].text,
            "Your password is very important. Do not forget it!");
  EXPECT_EQ(settings_shown_, 0);
}

// A settings file that cannot be read now may hold a password: none is
// offered in its place, and the parent learns which file and why.
TEST_F(AccessGateTest, UnreadableSettingsFileKeepsTheSettingsClosed) {
  std::string path = settings_.file_path();
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  // The path exists but is no regular file. An ordinary blocking open of a FIFO for reading waits
  // until a writer comes, so this also shows that the click returns instead of hanging.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  DialogScript script;
  // The script is empty because no password dialog is due. The refusal box is all the parent gets
  // to see.
  ASSERT_TRUE(ClickRemoteControl(script));
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_NE(boxes_.asked()[0].text.find(path + "\n(it is a FIFO)"),
            std::string::npos)
      << boxes_.asked()[0].text;
  EXPECT_EQ(window_->access_gate().first_password_dialog(), nullptr);
  EXPECT_EQ(settings_shown_, 0);
}

// One that can be read but is no settings file never will be: it is kept
// aside, and the parent chooses a new password, which is stored.
TEST_F(AccessGateTest, DamagedSettingsFileIsKeptAsideForANewPassword) {
  std::string path = settings_.file_path();
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::string damaged = "\x01[\xFF\n=Password";
  WriteBytes(path, damaged);
  DialogScript script;
  script.Then("first-password-box", ChooseFirstPassword("New one"))
      .Then("password-box", EnterPassword("New one"))
      .Then("settings-tabs", InSettings());
  ASSERT_TRUE(ClickRemoteControl(script));
  EXPECT_EQ(settings_shown_, 1);
  ASSERT_EQ(boxes_.asked().size(), 2u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kNotice);
  const std::string& told = boxes_.asked()[0].text;
  size_t kept = told.find(path + ".damaged-");
  ASSERT_NE(kept, std::string::npos) << told;
  // The name runs from the path to the end of its line, whatever follows ".damaged-". Should no
  // line end follow, find gives npos and substr takes all the rest of the text.
  std::string aside = told.substr(kept, told.find('\n', kept) - kept);
  // The file kept aside must match the damaged one byte for byte, so nothing was repaired or cut
  // off on the way.
  EXPECT_EQ(ReadBytes(aside), damaged);
  EXPECT_EQ(boxes_.asked()[1].title, "Atention!");
  EXPECT_TRUE(ParentalPassword(settings_).VerifyPassword("New one"));
}

TEST_F(AccessGateTest, EmptyPasswordSetOnThePasswordTabOpensWithAnEmptyBox) {
  StorePassword("Old");
  DialogScript script;
  script.Then("password-box", EnterPassword("Old"))
      .Then("settings-tabs", InSettings([&](Gtk::Window& dialog) {
              // Just the current password is typed. The boxes for the new one stay empty, which is
              // what makes Apply ask whether to keep no password.
              Type(dialog, "current-password-box", "Old");
              ClickButton(dialog, "password-tab-apply");
            }));
  // Yes, keep no password.
  boxes_.Answer(MessageAnswer::kYes);
  ASSERT_TRUE(ClickRemoteControl(script));
  ASSERT_EQ(boxes_.asked().size(), 2u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kQuestion);
  EXPECT_EQ(boxes_.asked()[1].title, "Password changed!");

  DialogScript again;
  // The old password is refused now and the empty one opens the settings. The first-password
  // dialog does not come back, so an empty password chosen here is not the same as having none.
  again.Then("password-box", EnterPassword("Old"))
      .Then("password-box", EnterPassword(""))
      .Then("settings-tabs", InSettings());
  ASSERT_TRUE(ClickRemoteControl(again));
  // The list covers both clicks: the question titled "Pipkin" and the confirmation from the first,
  // then the refusal of "Old" from the second.
  EXPECT_EQ(
      Titles(boxes_.asked()),
      (std::vector<std::string>{"Pipkin", "Password changed!", "Error!"}));
  EXPECT_EQ(settings_shown_, 2);
}

}  // namespace
}  // namespace pipkin
