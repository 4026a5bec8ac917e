#include "ui/twips_layout.h"

#include <algorithm>
#include <utility>

namespace pipkin {

TwipsLayout::TwipsLayout() : twips_(Twips::ForScreen(get_screen())) {}

void TwipsLayout::Put(Gtk::Widget& widget, int left, int top, int width,
                      int height) {
  widget.set_size_request(twips_.ToPixels(width), twips_.ToPixels(height));
  put(widget, twips_.ToPixels(left), twips_.ToPixels(top));
  widget.show();
}

void TwipsLayout::SetFocusOrder(std::vector<Gtk::Widget*> order) {
  focus_order_ = std::move(order);
}

void TwipsLayout::FixSize(int width, int height) {
  fixed_width_ = twips_.ToPixels(width);
  fixed_height_ = twips_.ToPixels(height);
  queue_resize();
}

void TwipsLayout::get_preferred_width_vfunc(int& minimum, int& natural) const {
  if (fixed_width_ < 0) {
    Gtk::Fixed::get_preferred_width_vfunc(minimum, natural);
    return;
  }
  minimum = natural = fixed_width_;
}

void TwipsLayout::get_preferred_height_vfunc(int& minimum, int& natural) const {
  if (fixed_height_ < 0) {
    Gtk::Fixed::get_preferred_height_vfunc(minimum, natural);
    return;
  }
  minimum = natural = fixed_height_;
}

bool TwipsLayout::on_focus(Gtk::DirectionType direction) {
  bool forward = direction == Gtk::DIR_TAB_FORWARD;
  if (focus_order_.empty() ||
      (!forward && direction != Gtk::DIR_TAB_BACKWARD)) {
    return Gtk::Fixed::on_focus(direction);
  }
  std::vector<Gtk::Widget*> order = focus_order_;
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
