#ifndef PIPKIN_PARENTAL_PAGE_SUPPORT_H_
#define PIPKIN_PARENTAL_PAGE_SUPPORT_H_

#include <gtkmm.h>

#include <string>
#include <string_view>

#include "browser/placement.h"

namespace pipkin {

// Places widgets on a fixed layout by their twips, as the settings pages
// give them.
class TwipsLayout {
 public:
  TwipsLayout(Gtk::Fixed& fixed, const Twips& twips)
      : fixed_(fixed), twips_(twips) {}

  void Put(Gtk::Widget& widget, int left, int top, int width, int height);
  int ToPixels(int twips) const { return twips_.ToPixels(twips); }

 private:
  Gtk::Fixed& fixed_;
  Twips twips_;
};

// A caption with its access key marked by "&" ("&Apply"), in GTK's form.
std::string MnemonicCaption(std::string_view caption);

// What the parent is told when a file of theirs could not be read: the
// page then keeps from saving over it.
std::string CouldNotReadMessage(const std::string& path);

// What the parent is told when a save failed: nothing on the page changed,
// so what they made is still there to save again.
std::string CouldNotSaveMessage(const std::string& path);

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_PAGE_SUPPORT_H_
