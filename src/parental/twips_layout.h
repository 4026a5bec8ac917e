#ifndef PIPKIN_PARENTAL_TWIPS_LAYOUT_H_
#define PIPKIN_PARENTAL_TWIPS_LAYOUT_H_

#include <gtkmm.h>

#include <string_view>
#include <vector>

#include "browser/placement.h"

namespace pipkin {

// A surface whose controls stand at fixed places given in twips. A frame
// and the controls inside it are all children of the surface, the controls
// placed by adding the frame's corner to their own place, so that their
// places do not depend on how the theme draws the frame's caption.
class TwipsLayout : public Gtk::Fixed {
 public:
  TwipsLayout();

  void Put(Gtk::Widget& widget, int left, int top, int width, int height);
  // The order Tab walks the controls in, whatever their places.
  void SetFocusOrder(const std::vector<Gtk::Widget*>& order);

  const Twips& twips() const { return twips_; }

 private:
  Twips twips_;
};

// A text box that shows "*" for each character typed.
void MaskTextBox(Gtk::Entry& entry);
// The box's text where GTK keeps it, without the copy that get_text()
// makes and no one would wipe.
std::string_view MaskedText(Gtk::Entry& entry);

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_TWIPS_LAYOUT_H_
