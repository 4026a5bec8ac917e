#ifndef PIPKIN_UI_TOOL_DIALOG_H_
#define PIPKIN_UI_TOOL_DIALOG_H_

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "ui/discard_later.h"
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
  // Shows the dialog and returns at once; `hidden` runs once it is hidden
  // again, by one of its own buttons or by the close button. The owner
  // takes no input meanwhile; timers and the web view's events go on. The
  // handler that showed it has returned before the dialog takes its first
  // event, so that a press through the accessibility bus gives the bus back.
  // `hidden` runs inside the hiding: it must not destroy the dialog, which
  // DiscardLater() does once the hiding is over.
  void ShowModal(std::function<void()> hidden);
  // True when the last showing was ended by the title bar's close button.
  // The close button only hides the dialog; what else it means is the
  // owner's to decide once the dialog is hidden.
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

  // What the title bar's close button does.
  void HideAsClosed();

  bool on_delete_event(GdkEventAny* event) override;
  void on_realize() override;
  void on_hide() override;

 private:
  void RunHidden();

  WidgetStyle style_;
  TwipsLayout layout_;
  std::function<void()> hidden_;
  bool closed_ = false;
};

// Shows a dialog that no one else keeps: it is discarded once hidden, after
// `hidden` has read what it needs from it.
template <typename Dialog>
void ShowOwnModal(std::unique_ptr<Dialog> dialog,
                  std::type_identity_t<std::function<void(Dialog&)>> hidden) {
  Dialog& shown = *dialog;
  // Shared: std::function copies what it holds.
  auto owned = std::make_shared<std::unique_ptr<Dialog>>(std::move(dialog));
  shown.ShowModal([owned, hidden = std::move(hidden)] {
    if (hidden) hidden(**owned);
    DiscardLater(*owned);
  });
}

}  // namespace pipkin

#endif  // PIPKIN_UI_TOOL_DIALOG_H_
