#include "parental/twips_layout.h"

namespace pipkin {

TwipsLayout::TwipsLayout() : twips_(Twips::ForScreen(get_screen())) {}

void TwipsLayout::Put(Gtk::Widget& widget, int left, int top, int width,
                      int height) {
  widget.set_size_request(twips_.ToPixels(width), twips_.ToPixels(height));
  put(widget, twips_.ToPixels(left), twips_.ToPixels(top));
}

void TwipsLayout::SetFocusOrder(const std::vector<Gtk::Widget*>& order) {
  GList* chain = nullptr;
  for (Gtk::Widget* widget : order) {
    chain = g_list_append(chain, widget->gobj());
  }
  // GTK 3 has no other way to order Tab on a fixed surface; the call is
  // deprecated only in favour of GTK 4's.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(gobj()), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
}

void MaskTextBox(Gtk::Entry& entry) {
  entry.set_visibility(false);
  entry.set_invisible_char('*');
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  // Enter moves the focus in these boxes; it presses no button.
  entry.set_activates_default(false);
}

std::string_view MaskedText(Gtk::Entry& entry) {
  return gtk_entry_get_text(entry.gobj());
}

}  // namespace pipkin
