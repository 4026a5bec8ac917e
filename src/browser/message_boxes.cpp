/*
 * Builds a modal GTK message dialog for the given kind, blocks until it is answered or closed, and
 * turns the response into an answer.
 */
#include "browser/message_boxes.h"

#include <memory>

namespace pipkin {
namespace {

Gtk::MessageType IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::kRefusal:
    case MessageKind::kQuestion:
      return Gtk::MESSAGE_ERROR;
    case MessageKind::kNotice:
      return Gtk::MESSAGE_WARNING;
    // Left to the return below, which gives no icon.
    case MessageKind::kPlain:
      break;
  }
  return Gtk::MESSAGE_OTHER;
}

}  // namespace

MessageAnswer GtkMessageBoxes::Show(Gtk::Window* parent, MessageKind kind,
                                    const std::string& text,
                                    const std::string& title) {
  bool question = kind == MessageKind::kQuestion;
  Gtk::ButtonsType buttons = question ? Gtk::BUTTONS_YES_NO : Gtk::BUTTONS_OK;
  std::unique_ptr<Gtk::MessageDialog> dialog =
      parent ? std::make_unique<Gtk::MessageDialog>(
                   *parent, text, false, IconOf(kind), buttons, true)
             : std::make_unique<Gtk::MessageDialog>(text, false, IconOf(kind),
                                                    buttons, true);
  dialog->set_title(title);
  if (question) {
    // No is the default and has the focus, so pressing Enter at once does not confirm.
    dialog->set_default_response(Gtk::RESPONSE_NO);
    if (Gtk::Widget* no = dialog->get_widget_for_response(Gtk::RESPONSE_NO)) {
      no->grab_focus();
    }
  }
  int response = dialog->run();
  if (!question) return MessageAnswer::kOk;
  // Closing the box without a button gives another response, which counts as No.
  return response == Gtk::RESPONSE_YES ? MessageAnswer::kYes
                                       : MessageAnswer::kNo;
}

}  // namespace pipkin
