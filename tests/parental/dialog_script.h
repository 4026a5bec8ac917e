#ifndef PIPKIN_TESTS_PARENTAL_DIALOG_SCRIPT_H_
#define PIPKIN_TESTS_PARENTAL_DIALOG_SCRIPT_H_

#include <gtkmm.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "support/gui.h"

namespace pipkin::testing {

// What a parent does in modal dialogs, step by step, each as soon as a
// shown window holds the widget it names. Run() returns once the action
// that opened the dialogs has returned and no modal window is shown any
// more, however the dialogs wait for their answers; steps that never found
// their window are left over (and the dialogs closed, so that nothing
// hangs).
class DialogScript {
 public:
  using Step = std::function<void(Gtk::Window& window)>;

  // In the shown window that holds the widget named `widget_name`.
  DialogScript& Then(const std::string& widget_name, Step step);

  // Runs `start` (a click that opens a dialog, say) with the script
  // running; false when a step was left over.
  bool Run(const std::function<void()>& start,
           std::chrono::milliseconds timeout = std::chrono::seconds(30));

  size_t steps_left() const { return steps_.size(); }

 private:
  bool Poll();

  struct Entry {
    std::string widget_name;
    Step step;
  };
  std::deque<Entry> steps_;
  std::chrono::steady_clock::time_point deadline_;
  bool gave_up_ = false;
};

// The shown toplevel window that holds a widget named `widget_name`.
Gtk::Window* ShownWindowWith(const std::string& widget_name);

// The widget that has the focus in the window, or null.
Gtk::Widget* FocusOf(Gtk::Window& window);

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_PARENTAL_DIALOG_SCRIPT_H_
