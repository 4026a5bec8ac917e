/*
 * Drives GTK widgets with synthetic pointer, focus and key events, handed straight to
 * gtk_main_do_event so that they are dispatched before the call returns, without the display
 * server. The windows must be realized first, since each event is aimed at a GdkWindow. Keys go to
 * the toplevel, which passes them on to its focus widget, so the focus has to be placed before
 * typing.
 */
#include "parental/settings_page_fixture.h"

#include <stdexcept>

namespace pipkin::testing {

void ClickButton(Gtk::Button& button) {
  GtkWidget* widget = GTK_WIDGET(button.gobj());
  GdkWindow* input = nullptr;
  // A GtkButton takes its input through an invisible child of the window it draws on. Other
  // widgets' windows can stand in the same list, so the owner is compared. The list belongs to GDK
  // and is not freed.
  for (GList* child = gdk_window_peek_children(gtk_widget_get_window(widget));
       child && !input; child = child->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(child->data), &owner);
    if (owner == widget) input = GDK_WINDOW(child->data);
  }
  if (!input) throw std::runtime_error("button has no input window");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(input));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference to the window, so the event must hold its own.
    event->button.window = GDK_WINDOW(g_object_ref(input));
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = 1;
    event->button.x = gdk_window_get_width(input) / 2.0;
    event->button.y = gdk_window_get_height(input) / 2.0;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

void GiveKeyboardFocus(Gtk::Window& window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(gdk_window));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gdk_event_set_device(event,
                       gdk_seat_get_keyboard(gdk_display_get_default_seat(
                           gdk_window_get_display(gdk_window))));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void TypeKey(Gtk::Window& window, guint keyval) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 keycode = 0;
  // A keyval that no key yields keeps keycode 0; otherwise the first mapping is taken, whatever
  // its group or level.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display),
                                        keyval, &keys, &count) &&
      count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace pipkin::testing
