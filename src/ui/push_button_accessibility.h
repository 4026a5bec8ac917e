#ifndef PIPKIN_UI_PUSH_BUTTON_ACCESSIBILITY_H_
#define PIPKIN_UI_PUSH_BUTTON_ACCESSIBILITY_H_

#include <glibmm/extraclassinit.h>
#include <gtkmm.h>

#include <string>

namespace pipkin {

// Makes a widget that is drawn as a panel but acts as a button a push
// button to assistive technologies: role push button, no children of its
// own (its caption is its name), and one action, "click", that reaches
// the same handler as a mouse click.
//
// A widget class takes it as its first base, before its GTK base, and
// names its own type in its constructor (Glib::ObjectBase("...")), so that
// the accessible belongs to that class alone.
class PushButtonAccessibility : public Glib::ExtraClassInit {
 protected:
  PushButtonAccessibility();
  ~PushButtonAccessibility();

  // What a click of the first mouse button on the widget does. Only called
  // while the widget would take such a click.
  virtual void ClickedByAssistiveTechnology() = 0;

 private:
  friend struct PushButtonAccessibilityAccess;

  // The action runs from the main loop, as a mouse click does, and not
  // inside the request: a click that opens a modal dialog would otherwise
  // hold the assistive technology's call until the dialog closes.
  bool QueueClick(Gtk::Widget& widget);

  int queued_clicks_ = 0;
  sigc::connection queued_click_;
};

// The name assistive technologies give `widget`; a change is announced to
// them.
void SetAccessibleName(Gtk::Widget& widget, const std::string& name);

}  // namespace pipkin

#endif  // PIPKIN_UI_PUSH_BUTTON_ACCESSIBILITY_H_
