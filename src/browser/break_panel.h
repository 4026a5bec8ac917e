#ifndef PIPKIN_BROWSER_BREAK_PANEL_H_
#define PIPKIN_BROWSER_BREAK_PANEL_H_

#include <gtkmm.h>

#include <string>

#include "browser/widget_style.h"

namespace pipkin {

// What the child sees in the page's place while the time is blocked: a
// calm panel that says, in large letters, when Pipkin runs again.
class BreakPanel : public Gtk::EventBox {
 public:
  BreakPanel();

  void SetText(const std::string& text);
  std::string text() const { return text_.get_text(); }

 private:
  WidgetStyle style_;
  Gtk::Label text_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_BREAK_PANEL_H_
