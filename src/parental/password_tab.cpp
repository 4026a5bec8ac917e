#include "parental/password_tab.h"

#include "parental/password_box.h"
#include "parental/password_messages.h"
#include "parental/secret_text.h"

namespace pipkin {
namespace {

constexpr char kChangedText[] =
    "Write down your new password! Don't forget it!!!";
constexpr char kChangedTitle[] = "Password changed!";

// The frame on the page; the labels and boxes stand relative to it.
constexpr int kFrameLeft = 150;
constexpr int kFrameTop = 225;

}  // namespace

PasswordTab::PasswordTab(SettingsStore& settings, MessageBoxes& message_boxes,
                         Gtk::Window& dialog)
    : password_(settings), message_boxes_(message_boxes), dialog_(dialog) {
  for (Gtk::Label* label : {&current_label_, &new_label_, &again_label_}) {
    label->set_xalign(0);
  }
  for (Gtk::Entry* box : {&current_box_, &new_box_, &again_box_}) {
    MaskTextBox(*box);
  }
  current_box_.set_name("current-password-box");
  new_box_.set_name("new-password-box");
  again_box_.set_name("again-password-box");
  new_label_.set_name("new-password-label");
  again_label_.set_name("again-password-label");
  cancel_button_.set_name("password-tab-cancel");
  apply_button_.set_name("password-tab-apply");
  EnableNewPasswordBoxes(false);

  page_.Put(frame_, kFrameLeft, kFrameTop, 4590, 3015);
  page_.Put(current_label_, kFrameLeft + 300, kFrameTop + 300, 2640, 240);
  page_.Put(current_box_, kFrameLeft + 300, kFrameTop + 525, 3990, 285);
  page_.Put(new_label_, kFrameLeft + 300, kFrameTop + 1500, 2640, 315);
  page_.Put(new_box_, kFrameLeft + 300, kFrameTop + 1725, 3915, 285);
  page_.Put(again_label_, kFrameLeft + 300, kFrameTop + 2100, 3315, 315);
  page_.Put(again_box_, kFrameLeft + 300, kFrameTop + 2325, 3915, 285);
  page_.Put(cancel_button_, 1500, 3600, 1440, 390);
  page_.Put(apply_button_, 3225, 3600, 1440, 390);
  page_.SetFocusOrder(
      {&current_box_, &new_box_, &again_box_, &apply_button_, &cancel_button_});

  // Emptying the box from here counts as a change too, when it held text.
  current_box_.signal_changed().connect(
      [this] { EnableNewPasswordBoxes(true); });
  cancel_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &PasswordTab::OnCancelClicked));
  apply_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &PasswordTab::OnApplyClicked));
}

void PasswordTab::EnableNewPasswordBoxes(bool enabled) {
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{
           &new_box_, &again_box_, &new_label_, &again_label_}) {
    widget->set_sensitive(enabled);
  }
}

void PasswordTab::EmptyBoxes() {
  new_box_.set_text("");
  again_box_.set_text("");
  current_box_.set_text("");
}

void PasswordTab::OnCancelClicked() {
  EmptyBoxes();
  current_box_.grab_focus();
  EnableNewPasswordBoxes(false);
}

void PasswordTab::OnApplyClicked() {
  bool stored = false;
  bool accepted = false;
  {
    SecretText current(MaskedText(current_box_));
    SecretText fresh(MaskedText(new_box_));
    SecretText again(MaskedText(again_box_));
    // Both tests every time: the answer must not tell which one failed.
    bool same = fresh == again;
    bool verified = password_.VerifyPassword(current.view());
    accepted = same && verified;
    if (accepted) stored = password_.StorePassword(again.view());
  }
  if (accepted && stored) {
    message_boxes_.Show(&dialog_, MessageKind::kNotice, kChangedText,
                        kChangedTitle);
    EmptyBoxes();
    return;
  }
  message_boxes_.Show(&dialog_, MessageKind::kRefusal,
                      accepted ? kNotStoredText : kEnterAgainText, kErrorTitle);
  EmptyBoxes();
  EnableNewPasswordBoxes(false);
  current_box_.grab_focus();
}

}  // namespace pipkin
