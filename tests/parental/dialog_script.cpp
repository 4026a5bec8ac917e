/*
 * Plays queued steps into modal dialogs while the action that opened them may still be blocked in
 * its own loop. Run() starts a 5 ms timer before calling that action, so Poll() can run from
 * whichever main loop is turning. Each tick runs at most one step, the front one, and only once a
 * mapped window holds its widget.
 */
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
  // The extra second lets Poll() reach its deadline first and hide the dialogs before this wait
  // ends.
  WaitUntil(
      [&] {
        if (gave_up_) return true;
        if (!steps_.empty()) return false;
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
          if (window->get_modal() && window->get_visible()) return false;
        }
        return true;
      },
      timeout + std::chrono::seconds(1));
  poll.disconnect();
  RunQueuedIdles();
  return steps_.empty() && !gave_up_;
}

bool DialogScript::Poll() {
  if (std::chrono::steady_clock::now() > deadline_) {
    // Unwind the modal loops: nothing will answer them now.
    gave_up_ = true;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (window->get_modal() && window->get_visible()) window->hide();
    }
    // Returning true keeps the timer alive, so a dialog opened after giving up is hidden at a
    // later tick.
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

Gtk::Widget* FocusOf(Gtk::Window& window) { return window.get_focus(); }

}  // namespace pipkin::testing
