#ifndef PIPKIN_UI_WIDGET_STYLE_H_
#define PIPKIN_UI_WIDGET_STYLE_H_

#include <gtkmm.h>

#include <optional>
#include <string>

#include "ui/colors.h"

namespace pipkin {

// Colours and font of one widget and of the parts GTK builds inside it (a
// combo box's entry and button), in a style provider of its own so that
// changing them touches no other widget.
class WidgetStyle {
 public:
  // Takes effect on `widget`; with `inner_parts`, also on the children it
  // has now. Text colour and font are inherited by children in any case,
  // unless the theme gives them their own (as it does to entries).
  void Attach(Gtk::Widget& widget, bool inner_parts = false);
  // `extra` holds further declarations for the widget itself.
  void Set(std::optional<Color> background, std::optional<Color> text,
           const std::string& font = {}, const std::string& extra = {});

 private:
  Glib::RefPtr<Gtk::CssProvider> provider_ = Gtk::CssProvider::create();
};

// The look of the panels used as buttons.
inline constexpr char kPanelFont[] = "8.25pt \"MS Sans Serif\", Sans";

}  // namespace pipkin

#endif  // PIPKIN_UI_WIDGET_STYLE_H_
