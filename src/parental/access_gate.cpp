#include "parental/access_gate.h"

#include <string>
#include <utility>

#include "parental/password_dialog.h"

namespace pipkin {
namespace {

std::string SettingsFileUnreadableText(const std::string& path,
                                       const std::string& reason) {
  return "Pipkin cannot read its settings file\n" + path + "\n(" + reason +
         "),\nso the parental settings stay closed until it can.";
}

std::string SettingsFileKeptAsideText(const std::string& path,
                                      const std::string& reason,
                                      const std::string& aside) {
  return "Pipkin's settings file\n" + path + "\nis damaged (" + reason +
         ").\nIt is kept as\n" + aside +
         "\nand the footer colour is back to its first one.\nChoose a new "
         "password.";
}

std::string SettingsFileNotMovedText(const std::string& path,
                                     const std::string& reason,
                                     const std::string& move_reason) {
  return "Pipkin's settings file\n" + path + "\nis damaged (" + reason +
         ") and could not be kept aside (" + move_reason +
         "),\nso the parental settings stay closed.";
}

}  // namespace

AccessGate::AccessGate(AccessGateServices services)
    : services_(std::move(services)),
      password_(services_.settings),
      attempts_(services_.settings, services_.clock) {}

AccessGate::~AccessGate() = default;

void AccessGate::Open() {
  // The dialogs are modal, but a click queued before the first one showed
  // must not start a second gate inside the first.
  if (opening_) return;
  opening_ = true;
  if (!SettingsFileUsable()) {
    opening_ = false;
    return;
  }
  if (!password_.HasPassword()) {
    if (!first_password_dialog_) {
      first_password_dialog_ = std::make_unique<FirstPasswordDialog>(
          services_.owner, password_, services_.message_boxes);
    }
    // Closed without a password: the next click offers a new dialog.
    if (!first_password_dialog_->Run()) first_password_dialog_.reset();
  }
  // With no password stored this dialog can only be cancelled.
  bool verified = false;
  {
    PasswordDialog dialog(services_.owner, password_, attempts_,
                          services_.clock, services_.message_boxes,
                          services_.journal);
    verified = dialog.Run();
  }
  if (verified && services_.open_settings) services_.open_settings();
  opening_ = false;
}

void AccessGate::AskParent(const std::function<void()>& on_verified) {
  if (opening_) return;
  opening_ = true;
  // With no password stored this dialog can only be cancelled: a grant is
  // the parent's, and no one else may give it.
  bool verified = false;
  if (SettingsFileUsable()) {
    PasswordDialog dialog(services_.owner, password_, attempts_,
                          services_.clock, services_.message_boxes,
                          services_.journal);
    verified = dialog.Run();
  }
  if (verified && on_verified) on_verified();
  opening_ = false;
}

bool AccessGate::SettingsFileUsable() {
  SettingsStore& settings = services_.settings;
  SettingsFileState state = settings.CheckFile();
  const std::string& path = settings.file_path();
  switch (state.kind) {
    case SettingsFileState::Kind::kFine:
    case SettingsFileState::Kind::kMissing:
      return true;
    case SettingsFileState::Kind::kUnreadable:
      // What it holds is unknown: a first password must not be offered
      // over a password that may be there, nor could it be stored.
      services_.message_boxes.Show(
          &services_.owner, MessageKind::kRefusal,
          SettingsFileUnreadableText(path, state.reason));
      return false;
    case SettingsFileState::Kind::kDamaged:
      break;
  }
  // Nothing can be read from it, ever: kept aside, the store starts again
  // and the parent chooses a new password.
  std::string move_reason;
  std::string aside = settings.KeepDamagedFileAside(move_reason);
  if (aside.empty()) {
    services_.message_boxes.Show(
        &services_.owner, MessageKind::kRefusal,
        SettingsFileNotMovedText(path, state.reason, move_reason));
    return false;
  }
  services_.message_boxes.Show(
      &services_.owner, MessageKind::kNotice,
      SettingsFileKeptAsideText(path, state.reason, aside));
  return true;
}

}  // namespace pipkin
