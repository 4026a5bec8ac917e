#include "ui/message_boxes.h"

#include "ui/message_box_dialog.h"

namespace pipkin {

MessageAnswer GtkMessageBoxes::Show(Gtk::Window* parent, MessageKind kind,
                                    const std::string& text,
                                    const std::string& title) {
  MessageBoxDialog dialog(parent, kind, text, title);
  return dialog.Ask();
}

}  // namespace pipkin
