#ifndef PIPKIN_BROWSER_BREAK_PANEL_H_
#define PIPKIN_BROWSER_BREAK_PANEL_H_

#include <gtkmm.h>

#include <string>

#include "ui/widget_style.h"

namespace pipkin {

// What the child sees in the page's place while the time is blocked: a
// calm panel that says, in large letters, when Pipkin runs again.
class BreakPanel : public Gtk::EventBox {
 public:
  BreakPanel();

  void SetText(const std::string& text);
  std::string text() const { return text_.get_text(); }
  // "Ask a parent": a parent beside the child may grant more time.
  Gtk::Button& ask_button() { return ask_button_; }

 private:
  WidgetStyle style_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 24};
  Gtk::Label text_;
  Gtk::Button ask_button_{"Ask a parent"};
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_BREAK_PANEL_H_
