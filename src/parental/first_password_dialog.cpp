/*
 * Takes the first password, typed twice, and stores it once both entries agree. Ask resets
 * accepted_ and shows the dialog; OnOkClicked checks and stores, then opens a message over the
 * dialog. The answer to that message decides what follows: Retry after a refusal, hide() after a
 * success. accepted_ carries the result to the callback given to Ask, which runs on the hiding.
 */
#include "parental/first_password_dialog.h"

#include "parental/password_box.h"
#include "parental/password_messages.h"
#include "service/secret_text.h"

namespace pipkin {
namespace {

constexpr char kCaption[] = " Pipkin";
constexpr char kAcceptedText[] =
    "Your password is very important. Do not forget it!";
constexpr char kAcceptedTitle[] = "Atention!";

}  // namespace

FirstPasswordDialog::FirstPasswordDialog(Gtk::Window& owner,
                                         ParentalPassword& password,
                                         MessageBoxes& message_boxes)
    : ToolDialog(owner, kCaption, 3900, 2010),
      password_(password),
      message_boxes_(message_boxes) {
  first_label_.set_xalign(0);
  second_label_.set_xalign(0);
  MaskTextBox(first_box_);
  MaskTextBox(second_box_);
  // Nothing can be repeated yet; the first change in the first box enables these two.
  second_label_.set_sensitive(false);
  second_box_.set_sensitive(false);

  first_box_.set_name("first-password-box");
  second_box_.set_name("second-password-box");
  second_label_.set_name("second-password-label");
  ok_button_.set_name("first-password-ok");

  TwipsLayout& layout = this->layout();
  layout.Put(first_label_, 150, 75, 3540, 240);
  layout.Put(first_box_, 150, 300, 3540, 285);
  layout.Put(second_label_, 150, 675, 3540, 240);
  layout.Put(second_box_, 150, 900, 3540, 285);
  layout.Put(ok_button_, 2250, 1350, 1215, 465);
  layout.SetFocusOrder({&first_box_, &second_box_, &ok_button_});

  first_box_.signal_changed().connect(
      sigc::mem_fun(*this, &FirstPasswordDialog::OnFirstBoxChanged));
  first_box_.signal_activate().connect(
      sigc::mem_fun(*this, &FirstPasswordDialog::OnFirstBoxEnter));
  // Enter here only moves to the button; it takes a second Enter to press it.
  second_box_.signal_activate().connect([this] { ok_button_.grab_focus(); });
  ok_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &FirstPasswordDialog::OnOkClicked));

  show_all_children();
  first_box_.grab_focus();
}

void FirstPasswordDialog::Ask(std::function<void(bool accepted)> answered) {
  // Without this, a dialog asked again and then closed would report the acceptance of the time
  // before.
  accepted_ = false;
  first_box_.grab_focus();
  ShowModal([this, answered = std::move(answered)] {
    // Calling an empty std::function throws, so a caller may pass none.
    if (answered) answered(accepted_);
  });
}

// Once enabled the second box stays enabled, even when the first is
// emptied again.
void FirstPasswordDialog::OnFirstBoxChanged() {
  second_label_.set_sensitive(true);
  second_box_.set_sensitive(true);
}

// Before anything is typed the second box cannot take the focus; Enter
// then leaves it where it is.
void FirstPasswordDialog::OnFirstBoxEnter() {
  if (second_box_.is_sensitive()) second_box_.grab_focus();
}

void FirstPasswordDialog::OnOkClicked() {
  SecretText first(MaskedText(first_box_));
  SecretText second(MaskedText(second_box_));
  // Two empty boxes are equal, so emptiness needs its own test. An empty second box beside a
  // filled first one already fails the comparison.
  if (first.empty() || !(first == second)) {
    Refuse(kEnterAgainText);
    return;
  }
  if (!password_.StorePassword(first.view())) {
    Refuse(kNotStoredText);
    return;
  }
  message_boxes_.Open(
      this, MessageKind::kNotice, kAcceptedText,
      [this](MessageAnswer) {
        // Must come before hide(), which sets off the callback that reads it.
        accepted_ = true;
        hide();
      },
      kAcceptedTitle);
}

void FirstPasswordDialog::Refuse(const char* text) {
  message_boxes_.Open(
      this, MessageKind::kRefusal, text, [this](MessageAnswer) { Retry(); },
      kErrorTitle);
}

// Runs only when the refusal is answered, so what was typed stays in the boxes until then. The
// second box stays enabled although the first is emptied.
void FirstPasswordDialog::Retry() {
  first_box_.set_text("");
  second_box_.set_text("");
  first_box_.grab_focus();
}

}  // namespace pipkin
