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
  // must not start a second gate beside the first.
  if (opening_) return;
  opening_ = true;
  CheckSettingsFile([this](bool usable) {
    if (!usable) return Close();
    Verified open_settings = [this](std::function<void()> done) {
      if (!services_.open_settings) return done();
      services_.open_settings(std::move(done));
    };
    if (password_.HasPassword()) return AskPassword(open_settings);
    if (!first_password_dialog_) {
      first_password_dialog_ = std::make_unique<FirstPasswordDialog>(
          services_.owner, password_, services_.message_boxes);
    }
    first_password_dialog_->Ask([this, open_settings](bool accepted) {
      // Closed without a password: the next click offers a new dialog.
      if (!accepted) DiscardLater(first_password_dialog_);
      // With no password stored this dialog can only be cancelled.
      AskPassword(open_settings);
    });
  });
}

void AccessGate::AskParent(Verified on_verified, std::function<void()> closed) {
  if (opening_) {
    if (closed) closed();
    return;
  }
  opening_ = true;
  closed_ = std::move(closed);
  // With no password stored the password dialog can only be cancelled: a
  // grant is the parent's, and no one else may give it.
  CheckSettingsFile([this, on_verified = std::move(on_verified)](bool usable) {
    if (!usable) return Close();
    AskPassword(on_verified);
  });
}

void AccessGate::AskPassword(Verified on_verified) {
  // The last showing's dialog may still wait for its discarding.
  DiscardLater(password_dialog_);
  password_dialog_ = std::make_unique<PasswordDialog>(
      services_.owner, password_, attempts_, services_.clock,
      services_.message_boxes, services_.journal);
  password_dialog_->ShowModal([this, on_verified = std::move(on_verified)] {
    bool verified = password_dialog_->verified();
    DiscardLater(password_dialog_);
    if (!verified || !on_verified) return Close();
    on_verified([this] { Close(); });
  });
}

void AccessGate::Close() {
  opening_ = false;
  std::function<void()> closed = std::move(closed_);
  closed_ = nullptr;
  if (closed) closed();
}

void AccessGate::CheckSettingsFile(std::function<void(bool usable)> usable) {
  SettingsStore& settings = services_.settings;
  SettingsFileState state = settings.CheckFile();
  const std::string& path = settings.file_path();
  switch (state.kind) {
    case SettingsFileState::Kind::kFine:
    case SettingsFileState::Kind::kMissing:
      return usable(true);
    case SettingsFileState::Kind::kUnreadable:
      // What it holds is unknown: a first password must not be offered
      // over a password that may be there, nor could it be stored.
      return Tell(MessageKind::kRefusal,
                  SettingsFileUnreadableText(path, state.reason), usable,
                  false);
    case SettingsFileState::Kind::kDamaged:
      break;
  }
  // Nothing can be read from it, ever: kept aside, the store starts again
  // and the parent chooses a new password.
  std::string move_reason;
  std::string aside = settings.KeepDamagedFileAside(move_reason);
  if (aside.empty()) {
    return Tell(MessageKind::kRefusal,
                SettingsFileNotMovedText(path, state.reason, move_reason),
                usable, false);
  }
  Tell(MessageKind::kNotice,
       SettingsFileKeptAsideText(path, state.reason, aside), usable, true);
}

void AccessGate::Tell(MessageKind kind, const std::string& text,
                      std::function<void(bool usable)> usable, bool answer) {
  services_.message_boxes.Open(
      &services_.owner, kind, text,
      [usable = std::move(usable), answer](MessageAnswer) { usable(answer); });
}

}  // namespace pipkin
