#include "parental/dialog_script.h"

#include <memory>

#include "base/glib_memory.h"
#include "support/gui.h"

namespace pipkin::testing {

DialogScript& DialogScript::Then(const std::string& widget_name, Step step) {
  steps_.push_back({widget_name, std::move(step)});
  return *this;
}

bool DialogScript::Run(const std::function<void()>& start,
                       std::chrono::milliseconds timeout) {
  deadline_ = std::chrono::steady_clock::now() + timeout;
  gave_up_ = false;
  sigc::connection poll = Glib::signal_timeout().connect(
      sigc::mem_fun(*this, &DialogScript::Poll), 5);
  start();
  poll.disconnect();
  return steps_.empty() && !gave_up_;
}

bool DialogScript::Poll() {
  if (std::chrono::steady_clock::now() > deadline_) {
    // Unwind the modal loops: nothing will answer them now.
    gave_up_ = true;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (window->get_modal() && window->get_visible()) window->hide();
    }
    return true;
  }
  if (steps_.empty()) return true;
  Gtk::Window* window = ShownWindowWith(steps_.front().widget_name);
  if (!window) return true;
  Step step = std::move(steps_.front().step);
  steps_.pop_front();
  step(*window);
  return true;
}

Gtk::Window* ShownWindowWith(const std::string& widget_name) {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_visible() && window->get_mapped() &&
        FindWidget(*window, widget_name)) {
      return window;
    }
  }
  return nullptr;
}

void PressKey(Gtk::Window& window, guint keyval) {
  GdkWindow* gdk_window = window.get_window()->gobj();
  // Without the input focus that a window manager would give it, a window
  // treats its focus widget as unfocused and Tab cannot leave a button.
  if (!window.has_toplevel_focus()) {
    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = GDK_WINDOW(g_object_ref(gdk_window));
    focus->focus_change.in = TRUE;
    GdkSeat* seat =
        gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    gdk_event_set_device(focus, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(focus);
    gdk_event_free(focus);
  }
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkKeymapKey* found = nullptr;
  gint key_count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval,
                                    &found, &key_count);
  std::unique_ptr<GdkKeymapKey, GFreeDeleter> keys(found);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    if (key_count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys.get()[0].keycode);
      event->key.group = static_cast<guint8>(keys.get()[0].group);
    }
    GdkSeat* seat = gdk_display_get_default_seat(display);
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

Gtk::Widget* FocusOf(Gtk::Window& window) { return window.get_focus(); }

}  // namespace pipkin::testing
