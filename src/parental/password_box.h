#ifndef PIPKIN_PARENTAL_PASSWORD_BOX_H_
#define PIPKIN_PARENTAL_PASSWORD_BOX_H_

#include <gtkmm.h>

#include <string_view>

namespace pipkin {

// A text box that shows "*" for each character typed.
void MaskTextBox(Gtk::Entry& entry);
// The box's text where GTK keeps it, without the copy that get_text()
// makes and no one would wipe.
std::string_view MaskedText(Gtk::Entry& entry);

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_PASSWORD_BOX_H_
