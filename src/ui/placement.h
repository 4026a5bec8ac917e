#ifndef PIPKIN_UI_PLACEMENT_H_
#define PIPKIN_UI_PLACEMENT_H_

#include <gtkmm.h>

#include <optional>

namespace pipkin {

// Lengths in twips, 1440 to the inch, turned into pixels at the screen's
// resolution (15 twips a pixel at 96 dpi).
class Twips {
 public:
  explicit Twips(double dots_per_inch);
  // The resolution GTK renders text at, 96 when it does not say.
  static Twips ForScreen(const Glib::RefPtr<Gdk::Screen>& screen);

  int ToPixels(double twips) const;
  double FromPixels(int pixels) const;

 private:
  double dots_per_inch_;
};

// Where a window goes along one axis to be centred on the screen: the
// difference rounded to whole twips, halved with the remainder dropped
// (toward zero).
int CenteredOffset(double screen_twips, double window_twips);

// The screen a window is placed on: the primary monitor's area, in pixels.
std::optional<Gdk::Rectangle> ScreenArea(const Gtk::Window& window);

// Moves a dialog of the given client size, in pixels, to the middle of the
// primary monitor by the rule above, on both axes.
void CentreOnScreen(Gtk::Window& window, const Twips& twips, int width_pixels,
                    int height_pixels);
// Moves a window of the given width, in pixels, to the top of the primary
// monitor, centred across by the rule above.
void CentreAcrossTopOfScreen(Gtk::Window& window, const Twips& twips,
                             int width_pixels);

}  // namespace pipkin

#endif  // PIPKIN_UI_PLACEMENT_H_
