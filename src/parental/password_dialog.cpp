/*
 * Runs one password prompt: OK checks the typed text, hides the dialog on a match, and otherwise
 * reports the failure and empties the box. Wrong tries are recorded in the PasswordAttempts passed
 * in, so a newly made dialog takes up a wait that is still running. StartWait fixes the end of the
 * wait, and each tick of the timer redraws the label through ShowWait until that moment has come.
 */
#include "parental/password_dialog.h"

#include <string>

#include "parental/password_box.h"
#include "parental/password_messages.h"
#include "service/secret_text.h"

namespace pipkin {
namespace {

constexpr char kCaption[] = " Pipkin";
constexpr char kAskText[] = "Enter your password";
// Often enough that the seconds shown follow the clock closely.
constexpr unsigned kCountdownInterval = 250;

std::string WaitText(int64_t seconds) {
  return "Wait " + std::to_string(seconds) +
         (seconds == 1 ? " second" : " seconds");
}

}  // namespace

PasswordDialog::PasswordDialog(Gtk::Window& owner, ParentalPassword& password,
                               PasswordAttempts& attempts, const Clock& clock,
                               MessageBoxes& message_boxes,
                               ActivityJournal& journal)
    : ToolDialog(owner, kCaption, 3495, 1380),
      password_(password),
      attempts_(attempts),
      clock_(clock),
      message_boxes_(message_boxes),
      journal_(journal),
      label_(kAskText),
      countdown_(kCountdownInterval, false) {
  label_.set_xalign(0);
  label_.set_name("password-label");
  MaskTextBox(password_box_);
  password_box_.set_name("password-box");
  ok_button_.set_name("password-ok");
  cancel_button_.set_name("password-cancel");

  TwipsLayout& layout = this->layout();
  layout.Put(label_, 150, 75, 2640, 240);
  layout.Put(password_box_, 150, 300, 3165, 285);
  layout.Put(ok_button_, 1875, 750, 1065, 390);
  layout.Put(cancel_button_, 450, 750, 1065, 390);
  layout.SetFocusOrder({&password_box_, &ok_button_, &cancel_button_});

  password_box_.signal_activate().connect([this] { ok_button_.grab_focus(); });
  ok_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &PasswordDialog::OnOkClicked));
  cancel_button_.signal_clicked().connect([this] { hide(); });
  countdown_.signal_tick().connect(
      sigc::mem_fun(*this, &PasswordDialog::ShowWait));

  show_all_children();
  password_box_.grab_focus();
  StartWait();
}

void PasswordDialog::OnOkClicked() {
  // Refused unchecked while a wait lasts: the point of the wait is that no
  // guess is tried in it.
  if (attempts_.SecondsToWait() > 0) {
    StartWait();
    return;
  }
  bool verified = false;
  {
    // The inner block ends this object's life as soon as the check is done, before the box is
    // emptied or a message opens.
    SecretText typed(MaskedText(password_box_));
    verified = password_.VerifyPassword(typed.view());
  }
  if (verified) {
    attempts_.RecordRight();
    password_box_.set_text("");
    // Set before hide(), so that code run by the hiding already finds verified() true.
    accepted_ = true;
    hide();
    return;
  }
  // With no password stored there is nothing to guess.
  if (password_.HasPassword()) {
    attempts_.RecordWrong();
    journal_.ParentalActionTaken(ParentalAction::kWrongPassword);
  }
  // The wait is looked up only once the parent has answered. RecordWrong has run by then, so the
  // seconds returned take this try into account.
  message_boxes_.Open(
      this, MessageKind::kRefusal, kEnterAgainText,
      [this](MessageAnswer) {
        password_box_.set_text("");
        password_box_.grab_focus();
        StartWait();
      },
      kErrorTitle);
}

void PasswordDialog::StartWait() {
  int seconds = attempts_.SecondsToWait();
  if (seconds == 0) return;
  // The end is kept as a moment, not as a count of ticks, so a late tick does not lengthen the
  // wait. At 1000 with 30 seconds to wait it is 1030, and a tick at 1012 shows 18.
  wait_ends_ = UnixSeconds(clock_.Now()) + seconds;
  ShowWait();
  countdown_.SetEnabled(true);
}

// The typed text may be corrected meanwhile; only OK waits.
void PasswordDialog::ShowWait() {
  int64_t left = wait_ends_ - UnixSeconds(clock_.Now());
  if (left > 0) {
    label_.set_text(WaitText(left));
    ok_button_.set_sensitive(false);
    return;
  }
  countdown_.SetEnabled(false);
  label_.set_text(kAskText);
  ok_button_.set_sensitive(true);
}

}  // namespace pipkin
