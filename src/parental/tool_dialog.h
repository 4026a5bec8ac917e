#ifndef PIPKIN_PARENTAL_TOOL_DIALOG_H_
#define PIPKIN_PARENTAL_TOOL_DIALOG_H_

#include <gtkmm.h>

#include <string>

#include "parental/twips_layout.h"

namespace pipkin {

// A modal dialog with a fixed tool-window border: a narrow title bar with a
// close button, no resizing, no minimise or maximise, no task-bar entry.
// It stands over the window that owns it and centres itself on the screen
// when it is created. It has no default and no cancel button: Enter and
// Escape do only what its controls make of them.
class ToolDialog : public Gtk::Window {
 public:
  // The client area's size in twips.
  ToolDialog(Gtk::Window& owner, const std::string& caption, int client_width,
             int client_height);

  // Shows the dialog and returns when it has been hidden. The owner takes
  // no input meanwhile, but timers and the web view's events keep running.
  void RunModal();

 protected:
  TwipsLayout& layout() { return layout_; }

  // The title-bar close button. It hides the dialog unless a dialog says
  // otherwise; the dialog object itself stays for its owner to keep or end.
  virtual void OnCloseButton() { hide(); }

  bool on_delete_event(GdkEventAny* event) override;
  void on_realize() override;

 private:
  void PlaceOnScreen(int client_width, int client_height);

  TwipsLayout layout_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_TOOL_DIALOG_H_
