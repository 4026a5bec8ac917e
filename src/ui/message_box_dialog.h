#ifndef PIPKIN_UI_MESSAGE_BOX_DIALOG_H_
#define PIPKIN_UI_MESSAGE_BOX_DIALOG_H_

#include <gtkmm.h>

#include <string>

#include "ui/message_boxes.h"

namespace pipkin {

// A modal message box: an icon for its kind, the text, and OK or Yes and
// No. GTK's own message dialog no longer shows an icon, which these boxes
// need to tell a refusal from a notice at a glance.
class MessageBoxDialog : public Gtk::Dialog {
 public:
  MessageBoxDialog(Gtk::Window* parent, MessageKind kind,
                   const std::string& text, const std::string& title);

  // Shows the box and returns at once; `answered` runs at each answer.
  // Closing the box is the caller's.
  void Open(MessageAnswered answered);

 protected:
  // Closing the box answers through its response: the box stays, hidden by
  // its owner, for the owner to discard.
  bool on_delete_event(GdkEventAny* event) override;

 private:
  void FocusDefault();
  // Closing the box any other way than by its buttons answers No.
  MessageAnswer AnswerTo(int response) const;

  MessageKind kind_;
  Gtk::Box body_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Image icon_;
  Gtk::Label text_;
  sigc::connection response_;
};

}  // namespace pipkin

#endif  // PIPKIN_UI_MESSAGE_BOX_DIALOG_H_
