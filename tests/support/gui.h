#ifndef PIPKIN_TESTS_SUPPORT_GUI_H_
#define PIPKIN_TESTS_SUPPORT_GUI_H_

#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/colors.h"
#include "ui/message_boxes.h"

namespace pipkin::testing {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds or `timeout` passes; true when it
// held. Waits on events, never on a fixed sleep.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = 30s);

// Runs the main loop until what was queued to run when it is idle (a closed
// window's discarding, say) has run.
void RunQueuedIdles();

// The widget named `name` at or below `root`, internal children included.
Gtk::Widget* FindWidget(Gtk::Widget& root, const std::string& name);

template <typename T>
T& FindWidgetAs(Gtk::Widget& root, const std::string& name) {
  Gtk::Widget* widget = FindWidget(root, name);
  if (!widget) throw std::runtime_error("no widget named " + name);
  return dynamic_cast<T&>(*widget);
}

// A press and a release of the first mouse button in the middle of the
// widget, delivered through GTK's own event dispatch as the X server's
// would be.
void Click(Gtk::Widget& widget);

// Two clicks in quick succession, as the X server reports a double click.
// Two Click()s on one place with no main loop run between them count as a
// double click too: GTK counts presses until its double-click timer runs.
void DoubleClick(Gtk::Widget& widget);

// The window manager's close button pressed on the window.
void CloseByTitleBar(Gtk::Window& window);

// The window told it has the keyboard, as a window manager would tell it
// on showing it: under Xvfb there is none, and a window without it treats
// its focus widget as unfocused (Tab cannot leave a button, focus-in never
// comes).
void GiveKeyboardFocus(Gtk::Window& window);

// A press and release of the key, delivered to the window through GTK's own
// dispatch as the X server's would be: it reaches the window's focus. The
// window is given the keyboard first if it lacks it.
void PressKey(Gtk::Window& window, guint keyval);

// A press of mouse button `button` at (x, y) of the widget's own window,
// as the X server would deliver it.
void PressAt(Gtk::Widget& widget, guint button, double x, double y);

// The mouse pointer moved to (x, y) of the widget, as the X server tells.
void MovePointer(Gtk::Widget& widget, double x, double y);

// The colour of the pixel at (x, y) of the widget as GTK draws it.
Color PixelColor(Gtk::Widget& widget, int x, int y);

// The colour GTK's style gives the widget's text.
Color TextColor(Gtk::Widget& widget);

struct AskedMessage {
  MessageKind kind;
  std::string text;
  std::string title;
};

// Message boxes answered from a script: each Open() takes the next answer
// (OK when the script has run out) and records what was asked. It answers
// before it returns, unless the boxes are held open.
class ScriptedMessageBoxes : public MessageBoxes {
 public:
  void Answer(MessageAnswer answer) { answers_.push_back(answer); }
  void Open(Gtk::Window* parent, MessageKind kind, const std::string& text,
            MessageAnswered answered,
            const std::string& title = kDefaultMessageTitle) override;
  const std::vector<AskedMessage>& asked() const { return asked_; }
  // Runs while a box is "open", before it is answered.
  std::function<void()> on_show;

  // Held, a box stays open after Open() returns, as a real one does, until
  // AnswerHeld().
  void HoldOpen(bool hold) { hold_ = hold; }
  size_t held() const { return held_.size(); }
  // Answers the box open longest; false when none is.
  bool AnswerHeld();

 private:
  MessageAnswer NextAnswer();

  std::vector<MessageAnswer> answers_;
  std::vector<AskedMessage> asked_;
  bool hold_ = false;
  std::vector<MessageAnswered> held_;
};

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_GUI_H_
