#ifndef PIPKIN_PARENTAL_PASSWORD_DIALOG_H_
#define PIPKIN_PARENTAL_PASSWORD_DIALOG_H_

#include <gtkmm.h>

#include <cstdint>

#include "base/timer.h"
#include "service/parental_password.h"
#include "service/password_attempts.h"
#include "surflog/activity_journal.h"
#include "timecontrol/clock.h"
#include "ui/message_boxes.h"
#include "ui/tool_dialog.h"

namespace pipkin {

// Asks for the parental password in front of the settings dialog, as many
// times as the parent likes. After a few wrong ones in a row each further
// try waits longer: the dialog tells how long, and its OK checks nothing
// until then. Made anew for each showing.
class PasswordDialog : public ToolDialog {
 public:
  PasswordDialog(Gtk::Window& owner, ParentalPassword& password,
                 PasswordAttempts& attempts, const Clock& clock,
                 MessageBoxes& message_boxes, ActivityJournal& journal);

  // Once hidden: true when a typed password verified; false after Cancel or
  // the close button.
  bool verified() const { return accepted_; }

 private:
  void OnOkClicked();
  // Shows the wait that `attempts_` asks for, if any, and counts it down.
  void StartWait();
  void ShowWait();

  ParentalPassword& password_;
  PasswordAttempts& attempts_;
  const Clock& clock_;
  MessageBoxes& message_boxes_;
  ActivityJournal& journal_;
  bool accepted_ = false;
  // When the wait shown ends, in seconds since 1970.
  int64_t wait_ends_ = 0;

  Gtk::Label label_;
  Gtk::Entry password_box_;
  Gtk::Button ok_button_{"O K"};
  Gtk::Button cancel_button_{"Cancel"};
  Timer countdown_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_PASSWORD_DIALOG_H_
