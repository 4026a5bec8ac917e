/*
 * Keeps each message box alive from its opening until its answer. Open() stores the dialog and
 * gives it a callback; an answer hides the box, takes it off the list and only then reaches the
 * caller.
 */
#include "ui/message_boxes.h"

#include <algorithm>
#include <vector>

#include "ui/discard_later.h"
#include "ui/message_box_dialog.h"

namespace pipkin {

// The boxes shown and not yet answered.
struct GtkMessageBoxes::OpenBoxes {
  std::vector<std::unique_ptr<MessageBoxDialog>> shown;

  // Discarded from the main loop, not from its own response handler.
  void Close(MessageBoxDialog* box) {
    box->hide();
    auto found =
        std::find_if(shown.begin(), shown.end(),
                     [box](const auto& own) { return own.get() == box; });
    if (found == shown.end()) return;
    DiscardLater(*found);
    // DiscardLater() has emptied this entry, so erasing it does not destroy the box.
    shown.erase(found);
  }
};

GtkMessageBoxes::GtkMessageBoxes() : open_(std::make_unique<OpenBoxes>()) {}

GtkMessageBoxes::~GtkMessageBoxes() = default;

void GtkMessageBoxes::Open(Gtk::Window* parent, MessageKind kind,
                           const std::string& text, MessageAnswered answered,
                           const std::string& title) {
  open_->shown.push_back(
      std::make_unique<MessageBoxDialog>(parent, kind, text, title));
  // The pointer outlasts growth of the vector, which moves the owners but not the dialogs.
  MessageBoxDialog* box = open_->shown.back().get();
  box->Open([this, box, answered](MessageAnswer answer) {
    open_->Close(box);
    if (answered) answered(answer);
  });
}

}  // namespace pipkin
