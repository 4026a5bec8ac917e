/*
 * Plays the part of the X server and the window manager for widget tests: it builds GDK events by
 * hand, gives them to GTK's dispatcher and reads back what was drawn. Each input helper fills in
 * one or more events for a widget's GdkWindow and passes them to Deliver, so the window must be
 * realized first. Dispatch happens inside the call, but work that handlers queue needs WaitUntil
 * or RunQueuedIdles afterwards. The two colour readers return the same layout, red in the lowest
 * byte. The message box double keeps its script, its record and its held callbacks in vectors used
 * first in, first out.
 */
#include "support/gui.h"

#include <cairomm/cairomm.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "base/glib_memory.h"

namespace pipkin::testing {

// The condition is tested before the loop is first run, so one that already holds returns at once
// and dispatches nothing.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default();
  bool timed_out = false;
  // A wake-up at the deadline, so that an idle loop cannot block past it.
  sigc::connection alarm = Glib::signal_timeout().connect(
      [&] {
        // Returning false lets GLib drop the timer after this one firing.
        timed_out = true;
        return false;
      },
      static_cast<unsigned>(timeout.count()));
  while (!done()) {
    if (timed_out || std::chrono::steady_clock::now() >= deadline) {
      // The timer's slot refers to locals of this call, so it must be gone before either return.
      alarm.disconnect();
      // Asked once more, so that a condition met right at the deadline still counts.
      return done();
    }
    // Blocks until some source is ready; the alarm sees to it that one is by the deadline.
    context->iteration(true);
  }
  alarm.disconnect();
  return true;
}

namespace {

GdkSeat* SeatOf(GdkWindow* window) {
  return gdk_display_get_default_seat(gdk_window_get_display(window));
}

// Hands a made event to GTK as the display's own would come, from `device`
// when one is given, then frees it with the window reference it holds.
void Deliver(GdkEvent* event, GdkDevice* device = nullptr) {
  if (device) gdk_event_set_device(event, device);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Carried through GTK's C callback as its data pointer. `name` is borrowed and must outlive the
// walk; `found` stays null until the first match.
struct Search {
  const std::string* name;
  GtkWidget* found;
};

// Walks depth first, a widget before its children, so the outermost match on a branch wins.
// gtk_container_forall cannot be stopped midway: once something is found, the remaining calls
// return at the first test.
void SearchWidget(GtkWidget* widget, gpointer data) {
  auto* search = static_cast<Search*>(data);
  if (search->found) return;
  if (*search->name == gtk_widget_get_name(widget)) {
    search->found = widget;
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    // The forall variant also visits internal children, which gtk_container_foreach would pass
    // over.
    gtk_container_forall(GTK_CONTAINER(widget), SearchWidget, data);
  }
}

// The input window a windowless widget such as a GTK button keeps over its
// place in its parent's window, if it has one.
GdkWindow* InputWindowOf(GtkWidget* widget, GdkWindow* parent) {
  // The peeked list belongs to the window and is not freed here.
  for (GList* child = gdk_window_peek_children(parent); child;
       child = child->next) {
    gpointer owner = nullptr;
    // GTK stores the owning widget as a GdkWindow's user data, which is how the child windows are
    // told apart.
    gdk_window_get_user_data(GDK_WINDOW(child->data), &owner);
    if (owner == widget) return GDK_WINDOW(child->data);
  }
  return nullptr;
}

void SendButtonEvent(GdkWindow* window, GdkEventType type, guint button,
                     double x, double y) {
  GdkEvent* event = gdk_event_new(type);
  // gdk_event_free drops a reference to the window, so the event must be given one of its own.
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = FALSE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = button;
  event->button.x = x;
  event->button.y = y;
  Deliver(event, gdk_seat_get_pointer(SeatOf(window)));
}

// Aims at the middle of the widget. For an allocation of 80 by 30 at (10, 20), the place is (40,
// 15) in the widget's own or input window, but (50, 35) when the event has to go to the parent's
// window.
void SendButton(Gtk::Widget& widget, GdkEventType type) {
  GdkWindow* window = gtk_widget_get_window(widget.gobj());
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget.gobj(), &allocation);
  // The event's place is in the coordinates of the window it goes to.
  double x = allocation.width / 2.0;
  double y = allocation.height / 2.0;
  if (!gtk_widget_get_has_window(widget.gobj())) {
    if (GdkWindow* input = InputWindowOf(widget.gobj(), window)) {
      window = input;
    } else {
      // An allocation's origin counts from the parent's window, so it is added only when the event
      // goes there.
      x += allocation.x;
      y += allocation.y;
    }
  }
  SendButtonEvent(window, type, 1, x, y);
}

}  // namespace

// Only GTK is told of the motion: the real pointer stays where it is, and asking the device for
// its position will not give x and y.
void MovePointer(Gtk::Widget& widget, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(widget.gobj());
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  event->motion.window = GDK_WINDOW(g_object_ref(window));
  event->motion.time = GDK_CURRENT_TIME;
  event->motion.x = x;
  event->motion.y = y;
  Deliver(event, gdk_seat_get_pointer(SeatOf(window)));
}

// The delete event passes through the window's delete-event signal, so a handler can still refuse
// the closing, just as with a real title bar.
void CloseByTitleBar(Gtk::Window& window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->any.send_event = TRUE;
  Deliver(event);
}

// Glib::wrap gives back the existing C++ object for a widget made through gtkmm, which the
// dynamic_cast in FindWidgetAs relies on. The caller gets no reference of its own.
Gtk::Widget* FindWidget(Gtk::Widget& root, const std::string& name) {
  Search search{&name, nullptr};
  SearchWidget(root.gobj(), &search);
  return search.found ? Glib::wrap(search.found) : nullptr;
}

// The coordinates are passed on as they are, without the shift that SendButton makes for
// windowless widgets.
void PressAt(Gtk::Widget& widget, guint button, double x, double y) {
  SendButtonEvent(gtk_widget_get_window(widget.gobj()), GDK_BUTTON_PRESS,
                  button, x, y);
}

void Click(Gtk::Widget& widget) {
  // An unrealized widget has no GdkWindow to address, so this stops before an event is made.
  if (!widget.get_realized()) throw std::runtime_error("widget not realized");
  SendButton(widget, GDK_BUTTON_PRESS);
  SendButton(widget, GDK_BUTTON_RELEASE);
}

void DoubleClick(Gtk::Widget& widget) {
  Click(widget);
  // The X server's order: the second press, then its double-press event.
  SendButton(widget, GDK_BUTTON_PRESS);
  SendButton(widget, GDK_2BUTTON_PRESS);
  // Ends the second press; without it the button would count as still held down.
  SendButton(widget, GDK_BUTTON_RELEASE);
}

// GtkWindow's own handling of this event sets the toplevel focus flag, which PressKey tests to
// avoid sending it twice.
void GiveKeyboardFocus(Gtk::Window& window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(gdk_window));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  Deliver(event, gdk_seat_get_keyboard(SeatOf(gdk_window)));
}

void PressKey(Gtk::Window& window, guint keyval) {
  GdkWindow* gdk_window = window.get_window()->gobj();
  if (!window.has_toplevel_focus()) GiveKeyboardFocus(window);
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkKeymapKey* found = nullptr;
  gint key_count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval,
                                    &found, &key_count);
  // The array is the caller's to free. It is null, with a count of 0, when no key on the keymap
  // gives the keyval.
  std::unique_ptr<GdkKeymapKey, GFreeDeleter> keys(found);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    // GTK matches key bindings by hardware key and group as well as keyval, so the first key found
    // supplies them. The modifier state stays zero, even for a keyval that sits on a shifted
    // level.
    if (key_count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys.get()[0].keycode);
      event->key.group = static_cast<guint8>(keys.get()[0].group);
    }
    Deliver(event, gdk_seat_get_keyboard(SeatOf(gdk_window)));
  }
}

// Draws the whole widget into an off-screen image and picks one pixel from it. x must lie within
// the width and y within the height, since they go straight into the address.
Color PixelColor(Gtk::Widget& widget, int x, int y) {
  int width = widget.get_allocated_width();
  int height = widget.get_allocated_height();
  auto surface =
      Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
  auto cairo = Cairo::Context::create(surface);
  gtk_widget_draw(widget.gobj(), cairo->cobj());
  // Cairo requires a flush before its pixel memory is read directly.
  surface->flush();
  const unsigned char* data = surface->get_data();
  // FORMAT_RGB24 keeps each pixel in a native-endian 32-bit word with the top byte unused, hence 4
  // bytes per x; rows are a stride apart.
  auto pixel = *reinterpret_cast<const uint32_t*>(
      data + y * surface->get_stride() + x * 4);
  Color red = (pixel >> 16) & 0xFF;
  Color green = (pixel >> 8) & 0xFF;
  Color blue = pixel & 0xFF;
  // Swaps red and blue: a pixel of 0x336699 is returned as 0x996633.
  return red | (green << 8) | (blue << 16);
}

Color TextColor(Gtk::Widget& widget) {
  // The colour is looked up for the widget's present state, so an insensitive widget gives its
  // insensitive colour.
  Gdk::RGBA rgba = widget.get_style_context()->get_color(
      widget.get_style_context()->get_state());
  auto channel = [](double value) {
    // Adding 0.5 rounds to nearest: 0.5 becomes 128, and 1.0 gives 255.5, cut to 255.
    return static_cast<Color>(value * 255.0 + 0.5);
  };
  return channel(rgba.get_red()) | (channel(rgba.get_green()) << 8) |
         (channel(rgba.get_blue()) << 16);
}

void RunQueuedIdles() {
  bool ran = false;
  // Idles of a higher priority, the default one included, are dispatched before a low one, so this
  // runs after them.
  Glib::signal_idle().connect_once([&ran] { ran = true; }, Glib::PRIORITY_LOW);
  WaitUntil([&ran] { return ran; });
}

void ScriptedMessageBoxes::Open(Gtk::Window*, MessageKind kind,
                                const std::string& text,
                                MessageAnswered answered,
                                const std::string& title) {
  // Recorded before on_show runs, so the callback already finds this box in asked(). hold_ is read
  // after it, so the callback can also decide whether the box is held.
  asked_.push_back({kind, text, title});
  if (on_show) on_show();
  if (hold_) {
    // No answer is taken from the script yet; AnswerHeld takes it when the box is answered.
    held_.push_back(std::move(answered));
    return;
  }
  MessageAnswer answer = NextAnswer();
  if (answered) answered(answer);
}

bool ScriptedMessageBoxes::AnswerHeld() {
  if (held_.empty()) return false;
  // Taken out of the queue before it is called, because the callback may open another box or
  // answer the next one and so change held_.
  MessageAnswered answered = std::move(held_.front());
  held_.erase(held_.begin());
  MessageAnswer answer = NextAnswer();
  if (answered) answered(answer);
  return true;
}

// Answers leave the script in the order they were added. With one scripted and two boxes answered,
// the first box gets it and the second gets kOk.
MessageAnswer ScriptedMessageBoxes::NextAnswer() {
  if (answers_.empty()) return MessageAnswer::kOk;
  MessageAnswer answer = answers_.front();
  answers_.erase(answers_.begin());
  return answer;
}

}  // namespace pipkin::testing
