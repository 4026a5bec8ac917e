#ifndef PIPKIN_UI_TOOL_DIALOG_H_
#define PIPKIN_UI_TOOL_DIALOG_H_

#include <gtkmm.h>

#include <string>

#include "ui/twips_layout.h"
#include "ui/widget_style.h"

namespace pipkin {

// The frame of the program's dialogs: a narrow title bar with a close
// button, no resizing, no minimise or maximise, no task-bar entry, a client
// area of fixed size in twips with every control at a fixed place. It
// stands over the window that owns it and centres itself on the screen
// when it is created. It has no default and no cancel button: Enter and
// Escape do only what its controls make of them.
class ToolDialog : public Gtk::Window {
 public:
  // Shows the dialog and returns once it is hidden again, by one of its own
  // buttons or by the close button. The owner takes no input meanwhile;
  // timers and the web view's events go on.
  void RunModal();
  // True when the last showing was ended by the title bar's close button.
  // The close button only hides the dialog; what else it means is the
  // owner's to decide once RunModal() has returned.
  bool closed() const { return closed_; }

 protected:
  // The client area's size in twips. `font` is the one for the dialog's
  // texts; empty, the theme's.
  ToolDialog(Gtk::Window& owner, const std::string& caption, int client_width,
             int client_height, const std::string& font = {});

  TwipsLayout& layout() { return layout_; }
  // A label's text starts at the top left corner of its place, as the
  // dialogs' places were drawn for.
  static void SetUpLabel(Gtk::Label& label, const char* text);

  bool on_delete_event(GdkEventAny* event) override;
  void on_realize() override;
  void on_hide() override;

 private:
  WidgetStyle style_;
  TwipsLayout layout_;
  Glib::RefPtr<Glib::MainLoop> loop_;
  bool closed_ = false;
};

}  // namespace pipkin

#endif  // PIPKIN_UI_TOOL_DIALOG_H_
