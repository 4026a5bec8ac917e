#include "browser/modal_tool_window.h"

#include <algorithm>
#include <utility>

namespace pipkin {
namespace {

// The theme's entries and buttons would be larger than their places; these
// let them keep their heights.
constexpr char kCompactRules[] = "min-height: 0; min-width: 0; padding: 0 4px;";

}  // namespace

ModalToolWindow::ModalToolWindow(Gtk::Window& parent, const std::string& title,
                                 int client_width, int client_height)
    : twips_(Twips::ForScreen(parent.get_screen())),
      layout_(twips_.ToPixels(client_width), twips_.ToPixels(client_height)) {
  set_title(title);
  set_transient_for(parent);
  set_modal(true);
  set_resizable(false);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
  set_skip_taskbar_hint(true);
  set_skip_pager_hint(true);
  style_.Attach(*this);
  style_.Set(std::nullopt, std::nullopt, kPanelFont);
  compact_style_.Set(std::nullopt, std::nullopt, {}, kCompactRules);

  add(layout_);
  layout_.show();
  CentreOnScreen(*this, twips_, twips_.ToPixels(client_width),
                 twips_.ToPixels(client_height));
}

void ModalToolWindow::Put(Gtk::Widget& widget, int left, int top, int width,
                          int height) {
  if (dynamic_cast<Gtk::Entry*>(&widget) ||
      dynamic_cast<Gtk::Button*>(&widget)) {
    compact_style_.Attach(widget);
  }
  widget.set_size_request(twips_.ToPixels(width), twips_.ToPixels(height));
  layout_.put(widget, twips_.ToPixels(left), twips_.ToPixels(top));
  widget.show();
}

void ModalToolWindow::SetKeyboardOrder(std::vector<Gtk::Widget*> order) {
  layout_.keyboard_order = std::move(order);
}

void ModalToolWindow::Run() {
  closed_ = false;
  present();
  if (!get_visible()) return;
  loop_ = Glib::MainLoop::create();
  loop_->run();
  loop_.reset();
}

bool ModalToolWindow::on_delete_event(GdkEventAny*) {
  // The owner discards the window once Run() has returned; destroying it
  // here would pull it from under its own handler.
  closed_ = true;
  hide();
  return true;
}

void ModalToolWindow::on_hide() {
  Gtk::Window::on_hide();
  if (loop_) loop_->quit();
}

void ModalToolWindow::Layout::get_preferred_width_vfunc(int& minimum,
                                                        int& natural) const {
  minimum = natural = width_;
}

void ModalToolWindow::Layout::get_preferred_height_vfunc(int& minimum,
                                                         int& natural) const {
  minimum = natural = height_;
}

bool ModalToolWindow::Layout::on_focus(Gtk::DirectionType direction) {
  bool forward = direction == Gtk::DIR_TAB_FORWARD;
  if (keyboard_order.empty() ||
      (!forward && direction != Gtk::DIR_TAB_BACKWARD)) {
    return Gtk::Fixed::on_focus(direction);
  }
  std::vector<Gtk::Widget*> order = keyboard_order;
  if (!forward) std::reverse(order.begin(), order.end());
  auto next = order.begin();
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  if (focus && get_focus_child()) {
    // The focus may be on a part of a control, such as a list's entry.
    auto at = std::find_if(order.begin(), order.end(), [&](Gtk::Widget* w) {
      return w == focus || focus->is_ancestor(*w);
    });
    if (at != order.end()) next = at + 1;
  }
  for (; next != order.end(); ++next) {
    Gtk::Widget& candidate = **next;
    if (!candidate.get_visible() || !candidate.is_sensitive()) continue;
    // A control that takes the focus itself gets it: a list so chooses
    // none of its entries.
    if (candidate.get_can_focus()) {
      candidate.grab_focus();
      return true;
    }
    if (candidate.child_focus(direction)) return true;
  }
  // Past the last: the window starts over from the first.
  return false;
}

}  // namespace pipkin
