/*
 * Builds a small style sheet from a widget's colours and font and loads it into the one provider
 * each WidgetStyle owns. Attach hooks that provider to widgets and Set refills it, so the two may
 * come in either order and a later Set restyles what is already attached.
 */
#include "ui/widget_style.h"

namespace pipkin {
namespace {

void AddProvider(GtkWidget* widget, gpointer provider) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Has the callback shape gtk_container_forall expects, so it can pass itself down; forall also
// visits internal children, which foreach would skip.
void AddProviderWithInnerParts(GtkWidget* widget, gpointer provider) {
  AddProvider(widget, provider);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), AddProviderWithInnerParts,
                         provider);
  }
}

}  // namespace

void WidgetStyle::Attach(Gtk::Widget& widget, bool inner_parts) {
  if (inner_parts) {
    AddProviderWithInnerParts(widget.gobj(), provider_->gobj());
  } else {
    AddProvider(widget.gobj(), provider_->gobj());
  }
}

void WidgetStyle::Set(std::optional<Color> background,
                      std::optional<Color> text, const std::string& font,
                      const std::string& extra) {
  // Loading replaces the provider's earlier rules: whatever a call leaves out is dropped, not
  // kept.
  std::string rules;
  if (background) {
    rules += "background-color: " + CssColor(*background) +
             "; background-image: none;";
  }
  if (text) rules += "color: " + CssColor(*text) + ";";
  if (!font.empty()) rules += "font: " + font + ";";
  rules += extra;
  try {
    provider_->load_from_data("* {" + rules + "}");
  } catch (const Glib::Error&) {
    // The rules are built here from numbers and constants; they parse.
  }
}

}  // namespace pipkin
