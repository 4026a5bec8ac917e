#ifndef PIPKIN_UI_PANEL_BUTTON_H_
#define PIPKIN_UI_PANEL_BUTTON_H_

#include <gtkmm.h>

#include <string>

#include "ui/colors.h"
#include "ui/mouse_click.h"
#include "ui/push_button_accessibility.h"
#include "ui/widget_style.h"

namespace pipkin {

// A flat black panel with a coloured caption that acts as a button: a
// press and release of the first mouse button on it is a click. A disabled
// panel raises no click. Assistive technologies see a push button named by
// its caption.
class PanelButton : public PushButtonAccessibility, public Gtk::EventBox {
 public:
  PanelButton(const std::string& caption, Color caption_color);

  void SetCaption(const std::string& caption);
  std::string Caption() const { return label_.get_text(); }

  sigc::signal<void()>& signal_clicked() { return clicked_; }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  void ClickedByAssistiveTechnology() override { clicked_.emit(); }

 private:
  Gtk::Label label_;
  WidgetStyle style_;
  MouseClick click_;
  sigc::signal<void()> clicked_;
};

}  // namespace pipkin

#endif  // PIPKIN_UI_PANEL_BUTTON_H_
