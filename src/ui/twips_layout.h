#ifndef PIPKIN_UI_TWIPS_LAYOUT_H_
#define PIPKIN_UI_TWIPS_LAYOUT_H_

#include <gtkmm.h>

#include <vector>

#include "ui/placement.h"

namespace pipkin {

// A surface whose controls stand at fixed places given in twips. A frame
// and the controls inside it are all children of the surface, the controls
// placed by adding the frame's corner to their own place, so that their
// places do not depend on how the theme draws the frame's caption.
class TwipsLayout : public Gtk::Fixed {
 public:
  TwipsLayout();

  // Places and shows `widget`; twips from the surface's top left corner.
  // Widgets put later lie above earlier ones, so frames go first.
  void Put(Gtk::Widget& widget, int left, int top, int width, int height);
  // The order Tab moves the focus in, whatever the places; controls that
  // cannot take the focus (disabled, hidden) are passed over.
  void SetFocusOrder(std::vector<Gtk::Widget*> order);
  // From now on the surface asks for this size, in twips, whatever its
  // controls would like.
  void FixSize(int width, int height);

  const Twips& twips() const { return twips_; }

 protected:
  bool on_focus(Gtk::DirectionType direction) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  Twips twips_;
  std::vector<Gtk::Widget*> focus_order_;
  // In pixels; negative while the controls decide.
  int fixed_width_ = -1;
  int fixed_height_ = -1;
};

}  // namespace pipkin

#endif  // PIPKIN_UI_TWIPS_LAYOUT_H_
