#ifndef PIPKIN_PARENTAL_PASSWORD_DIALOG_H_
#define PIPKIN_PARENTAL_PASSWORD_DIALOG_H_

#include <gtkmm.h>

#include "browser/message_boxes.h"
#include "browser/tool_dialog.h"
#include "parental/parental_password.h"

namespace pipkin {

// Asks for the parental password in front of the settings dialog, as many
// times as the parent likes. Made anew for each showing.
class PasswordDialog : public ToolDialog {
 public:
  PasswordDialog(Gtk::Window& owner, ParentalPassword& password,
                 MessageBoxes& message_boxes);

  // Shows the dialog modally. True when a typed password verified; false
  // after Cancel or the close button.
  bool Run();

 private:
  void OnOkClicked();

  ParentalPassword& password_;
  MessageBoxes& message_boxes_;
  bool accepted_ = false;

  Gtk::Label label_{"Enter your password"};
  Gtk::Entry password_box_;
  Gtk::Button ok_button_{"O K"};
  Gtk::Button cancel_button_{"Cancel"};
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_PASSWORD_DIALOG_H_
