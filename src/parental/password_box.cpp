#include "parental/password_box.h"

namespace pipkin {

void MaskTextBox(Gtk::Entry& entry) {
  entry.set_visibility(false);
  entry.set_invisible_char('*');
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  // Enter moves the focus in these boxes; it presses no button.
  entry.set_activates_default(false);
}

std::string_view MaskedText(Gtk::Entry& entry) {
  return gtk_entry_get_text(entry.gobj());
}

}  // namespace pipkin
