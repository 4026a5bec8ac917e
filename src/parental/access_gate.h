#ifndef PIPKIN_PARENTAL_ACCESS_GATE_H_
#define PIPKIN_PARENTAL_ACCESS_GATE_H_

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "parental/first_password_dialog.h"
#include "parental/password_dialog.h"
#include "service/parental_password.h"
#include "service/password_attempts.h"
#include "storage/settings_store.h"
#include "surflog/activity_journal.h"
#include "timecontrol/clock.h"
#include "ui/message_boxes.h"

namespace pipkin {

// What the gate needs from the window it stands in.
struct AccessGateServices {
  SettingsStore& settings;
  MessageBoxes& message_boxes;
  // Times the waits between wrong passwords.
  const Clock& clock;
  // The window the gate's dialogs stand over.
  Gtk::Window& owner;
  // Shows the settings dialog modally; runs after a password verified.
  // `closed` runs once the dialog is hidden again.
  std::function<void(std::function<void()> closed)> open_settings;
  // Hears each wrong password.
  ActivityJournal& journal;
};

// Stands between the child's window and the settings dialog: the parent
// chooses a password the first time, then types it in front of every
// opening.
class AccessGate {
 public:
  explicit AccessGate(AccessGateServices services);
  ~AccessGate();

  // The click on "RC". Returns at once, its first dialog shown.
  void Open();
  // True from the click until the last of its dialogs (the settings
  // dialog among them) has closed.
  bool is_open() const { return opening_; }
  // What follows a verified password; the gate stays open until it calls
  // `done`.
  using Verified = std::function<void(std::function<void()> done)>;
  // "Ask a parent": the password dialog alone, with its waits after wrong
  // tries; `on_verified` runs, the gate still open, once a password
  // verified. Nothing runs after Cancel. `closed` runs once the gate has
  // closed again, whatever came of it, or at once when it cannot open.
  void AskParent(Verified on_verified, std::function<void()> closed);

  // Kept after it has accepted; null before its first showing and after
  // its close button.
  FirstPasswordDialog* first_password_dialog() {
    return first_password_dialog_.get();
  }

 private:
  // `usable` runs with false, the parent told why, when the settings file
  // cannot be used: it cannot be read now, or it is damaged and could not be
  // kept aside. A damaged one kept aside is told too, and leaves the store
  // empty.
  void CheckSettingsFile(std::function<void(bool usable)> usable);
  // The password dialog; `on_verified` runs once a typed password verified,
  // else the gate closes.
  void AskPassword(Verified on_verified);
  // Tells the parent `text`, then gives `usable` its answer.
  void Tell(MessageKind kind, const std::string& text,
            std::function<void(bool usable)> usable, bool answer);
  void Close();

  AccessGateServices services_;
  ParentalPassword password_;
  // For the run, so that wrong passwords the store could not take still
  // count.
  PasswordAttempts attempts_;
  std::unique_ptr<FirstPasswordDialog> first_password_dialog_;
  // Made anew for each showing.
  std::unique_ptr<PasswordDialog> password_dialog_;
  bool opening_ = false;
  // Runs as the gate closes.
  std::function<void()> closed_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_ACCESS_GATE_H_
