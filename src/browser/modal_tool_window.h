#ifndef PIPKIN_BROWSER_MODAL_TOOL_WINDOW_H_
#define PIPKIN_BROWSER_MODAL_TOOL_WINDOW_H_

#include <gtkmm.h>

#include <string>
#include <vector>

#include "browser/placement.h"
#include "browser/widget_style.h"

namespace pipkin {

// The frame of the browser window's dialogs: a narrow title bar with a
// close button, no resizing, no task bar entry, a client area of fixed size
// in twips with every control at a fixed place, centred on the screen when
// created and always shown modally over its parent.
class ModalToolWindow : public Gtk::Window {
 public:
  // Shows the window and returns once it is hidden again, by one of its own
  // buttons or by the close button. The parent takes no input meanwhile;
  // timers and the web view's events go on.
  void Run();
  // True when the last showing was ended by the title bar's close button.
  bool closed() const { return closed_; }

 protected:
  ModalToolWindow(Gtk::Window& parent, const std::string& title,
                  int client_width, int client_height);

  // Places `widget` in the client area; twips from its top left corner.
  // Widgets put later lie above earlier ones, so frames go first.
  void Put(Gtk::Widget& widget, int left, int top, int width, int height);
  // The order Tab moves the focus in; widgets that cannot take the focus
  // (disabled, hidden) are passed over.
  void SetKeyboardOrder(std::vector<Gtk::Widget*> order);

  bool on_delete_event(GdkEventAny* event) override;
  void on_hide() override;

 private:
  // The client area: its size is fixed whatever its controls would like.
  class Layout : public Gtk::Fixed {
   public:
    Layout(int width, int height) : width_(width), height_(height) {}
    std::vector<Gtk::Widget*> keyboard_order;

   protected:
    bool on_focus(Gtk::DirectionType direction) override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;

   private:
    int width_;
    int height_;
  };

  Twips twips_;
  WidgetStyle style_;
  WidgetStyle compact_style_;
  Layout layout_;
  Glib::RefPtr<Glib::MainLoop> loop_;
  bool closed_ = false;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_MODAL_TOOL_WINDOW_H_
