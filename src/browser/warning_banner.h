#ifndef PIPKIN_BROWSER_WARNING_BANNER_H_
#define PIPKIN_BROWSER_WARNING_BANNER_H_

#include <gtkmm.h>

#include "ui/widget_style.h"
#include "timecontrol/time_control.h"

namespace pipkin {

// The strip over the bottom of the page that tells the child blocked time
// is coming, and in its last minute counts the seconds down in large
// figures. It is no dialog: it takes no focus and no click, which go to
// the page beneath it.
class WarningBanner : public Gtk::EventBox {
 public:
  WarningBanner();

  // Shows the banner with its text (and the seconds left, when given).
  void Show(const TimeBanner& banner);

 private:
  WidgetStyle style_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label text_;
  Gtk::Label countdown_;
  WidgetStyle countdown_style_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_WARNING_BANNER_H_
