#include "parental/password_dialog.h"

#include "parental/password_box.h"
#include "parental/password_messages.h"
#include "parental/secret_text.h"

namespace pipkin {
namespace {
constexpr char kCaption[] = " Pipkin";
}  // namespace

PasswordDialog::PasswordDialog(Gtk::Window& owner, ParentalPassword& password,
                               MessageBoxes& message_boxes)
    : ToolDialog(owner, kCaption, 3495, 1380),
      password_(password),
      message_boxes_(message_boxes) {
  label_.set_xalign(0);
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

  show_all_children();
  password_box_.grab_focus();
}

bool PasswordDialog::Run() {
  RunModal();
  return accepted_;
}

void PasswordDialog::OnOkClicked() {
  bool verified = false;
  {
    SecretText typed(MaskedText(password_box_));
    verified = password_.VerifyPassword(typed.view());
  }
  if (verified) {
    password_box_.set_text("");
    accepted_ = true;
    hide();
    return;
  }
  message_boxes_.Show(this, MessageKind::kRefusal, kEnterAgainText,
                      kErrorTitle);
  password_box_.set_text("");
  password_box_.grab_focus();
}

}  // namespace pipkin
