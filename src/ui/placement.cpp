/*
 * Converts between pixels and twips and places windows on a monitor. Both centring calls end in
 * MoveCentred(), which works out the offset in twips and turns it back into pixels for the move.
 */
#include "ui/placement.h"

#include <cmath>

namespace pipkin {
namespace {
constexpr double kTwipsPerInch = 1440.0;
constexpr double kDefaultDotsPerInch = 96.0;
}  // namespace

// GDK reports -1 when no resolution is set; the fallback also keeps FromPixels() from dividing by
// zero.
Twips::Twips(double dots_per_inch)
    : dots_per_inch_(dots_per_inch > 0 ? dots_per_inch : kDefaultDotsPerInch) {}

Twips Twips::ForScreen(const Glib::RefPtr<Gdk::Screen>& screen) {
  return Twips(screen ? screen->get_resolution() : kDefaultDotsPerInch);
}

int Twips::ToPixels(double twips) const {
  // Rounds to the nearest pixel: at 96 dpi, 100 twips are 6.67 pixels and give 7.
  return static_cast<int>(std::lround(twips * dots_per_inch_ / kTwipsPerInch));
}

double Twips::FromPixels(int pixels) const {
  return pixels * kTwipsPerInch / dots_per_inch_;
}

int CenteredOffset(double screen_twips, double window_twips) {
  long difference = std::lround(screen_twips - window_twips);
  // A window larger than the screen gets a negative offset: a difference of -15 gives -7.
  return static_cast<int>(difference / 2);
}

std::optional<Gdk::Rectangle> ScreenArea(const Gtk::Window& window) {
  Glib::RefPtr<const Gdk::Display> display = window.get_display();
  Glib::RefPtr<const Gdk::Monitor> monitor = display->get_primary_monitor();
  // A display may name no primary monitor, so the first stands in.
  if (!monitor) monitor = display->get_monitor(0);
  if (!monitor) return std::nullopt;
  Gdk::Rectangle area;
  monitor->get_geometry(area);
  return area;
}

namespace {

// Centred across; down too when the height is given, else at the top.
void MoveCentred(Gtk::Window& window, const Twips& twips, int width_pixels,
                 std::optional<int> height_pixels) {
  std::optional<Gdk::Rectangle> area = ScreenArea(window);
  if (!area) return;
  const Gdk::Rectangle& screen = *area;
  // At 96 dpi a 401-pixel window on a 1920-pixel screen leaves 22785 twips, halved to 11392, which
  // is pixel 759.
  int left = CenteredOffset(twips.FromPixels(screen.get_width()),
                            twips.FromPixels(width_pixels));
  int top = 0;
  if (height_pixels) {
    top = CenteredOffset(twips.FromPixels(screen.get_height()),
                         twips.FromPixels(*height_pixels));
  }
  // The monitor's origin is added because offsets count from its own corner, which need not be the
  // desktop's.
  window.move(screen.get_x() + twips.ToPixels(left),
              screen.get_y() + twips.ToPixels(top));
}

}  // namespace

void CentreOnScreen(Gtk::Window& window, const Twips& twips, int width_pixels,
                    int height_pixels) {
  MoveCentred(window, twips, width_pixels, height_pixels);
}

void CentreAcrossTopOfScreen(Gtk::Window& window, const Twips& twips,
                             int width_pixels) {
  MoveCentred(window, twips, width_pixels, std::nullopt);
}

}  // namespace pipkin
