#ifndef PIPKIN_PARENTAL_FIRST_PASSWORD_DIALOG_H_
#define PIPKIN_PARENTAL_FIRST_PASSWORD_DIALOG_H_

#include <gtkmm.h>

#include <functional>

#include "service/parental_password.h"
#include "ui/message_boxes.h"
#include "ui/tool_dialog.h"

namespace pipkin {

// Where the parent chooses the first password, typed twice. Accepting
// stores it and hides the dialog, which keeps its contents.
class FirstPasswordDialog : public ToolDialog {
 public:
  FirstPasswordDialog(Gtk::Window& owner, ParentalPassword& password,
                      MessageBoxes& message_boxes);

  // Shows the dialog modally and returns at once; `answered` runs once it
  // is hidden, true when a password was stored, false when the dialog was
  // closed by its close button.
  void Ask(std::function<void(bool accepted)> answered);

 private:
  void OnFirstBoxChanged();
  void OnFirstBoxEnter();
  void OnOkClicked();
  // Says why the password was not taken, then empties the boxes.
  void Refuse(const char* text);
  void Retry();

  ParentalPassword& password_;
  MessageBoxes& message_boxes_;
  bool accepted_ = false;

  Gtk::Label first_label_{"Enter a password:"};
  Gtk::Entry first_box_;
  Gtk::Label second_label_{"Enter the password again:"};
  Gtk::Entry second_box_;
  Gtk::Button ok_button_{"O K"};
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_FIRST_PASSWORD_DIALOG_H_
