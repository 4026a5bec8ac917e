#include "parental/access_gate.h"

#include <utility>

#include "parental/password_dialog.h"

namespace pipkin {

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

}  // namespace pipkin
