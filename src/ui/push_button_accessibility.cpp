#include "ui/push_button_accessibility.h"

#include <gtk/gtk-a11y.h>

namespace pipkin {

// The accessible's action reaches the widget's private queue through here.
struct PushButtonAccessibilityAccess {
  static bool QueueClick(PushButtonAccessibility& target, Gtk::Widget& widget) {
    return target.QueueClick(widget);
  }
};

namespace {

constexpr char kClickAction[] = "click";

// Whether a mouse click could reach `widget` now: it is shown and enabled,
// and no modal dialog holds the input of its window.
bool TakesClicks(Gtk::Widget& widget) {
  if (!widget.is_sensitive() || !widget.is_visible()) return false;
  GtkWidget* self = widget.gobj();
  GtkWidget* top = gtk_widget_get_toplevel(self);
  GtkWidget* grab = GTK_IS_WINDOW(top)
                        ? gtk_window_group_get_current_grab(
                              gtk_window_get_group(GTK_WINDOW(top)))
                        : gtk_grab_get_current();
  return !grab || grab == self || gtk_widget_is_ancestor(self, grab);
}

// The caption is the button's name; the label that shows it would only say
// the same again.
gint NoChildren(AtkObject*) { return 0; }
AtkObject* NoChild(AtkObject*, gint) { return nullptr; }

void InitializeAccessibleClass(gpointer klass, gpointer) {
  AtkObjectClass* atk_class = ATK_OBJECT_CLASS(klass);
  atk_class->get_n_children = NoChildren;
  atk_class->ref_child = NoChild;
  // Nor is the caption's label announced when it comes or goes.
  auto* container_class = reinterpret_cast<GtkContainerAccessibleClass*>(klass);
  container_class->add_gtk = nullptr;
  container_class->remove_gtk = nullptr;
}

gboolean DoAction(AtkAction* action, gint index) {
  if (index != 0) return false;
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  if (!widget) return false;
  Glib::ObjectBase* wrapper =
      Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget));
  auto* target = dynamic_cast<PushButtonAccessibility*>(wrapper);
  auto* gtk_widget = dynamic_cast<Gtk::Widget*>(wrapper);
  if (!target || !gtk_widget) return false;
  return PushButtonAccessibilityAccess::QueueClick(*target, *gtk_widget);
}

gint ActionCount(AtkAction*) { return 1; }

const gchar* ActionName(AtkAction*, gint index) {
  return index == 0 ? kClickAction : nullptr;
}

void InitializeActionInterface(gpointer iface, gpointer) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->do_action = DoAction;
  action->get_n_actions = ActionCount;
  action->get_name = ActionName;
  action->get_localized_name = ActionName;
}

GType PushButtonAccessibleType() {
  static const GType type = [] {
    GType registered = g_type_register_static_simple(
        GTK_TYPE_CONTAINER_ACCESSIBLE, "PipkinPushButtonAccessible",
        sizeof(GtkContainerAccessibleClass), InitializeAccessibleClass,
        sizeof(GtkContainerAccessible), nullptr, GTypeFlags(0));
    const GInterfaceInfo action = {InitializeActionInterface, nullptr, nullptr};
    g_type_add_interface_static(registered, ATK_TYPE_ACTION, &action);
    return registered;
  }();
  return type;
}

void InitializeWidgetClass(gpointer klass, gpointer) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                       PushButtonAccessibleType());
  gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass),
                                       ATK_ROLE_PUSH_BUTTON);
}

}  // namespace

PushButtonAccessibility::PushButtonAccessibility()
    : Glib::ExtraClassInit(InitializeWidgetClass) {}

PushButtonAccessibility::~PushButtonAccessibility() {
  queued_click_.disconnect();
}

bool PushButtonAccessibility::QueueClick(Gtk::Widget& widget) {
  if (!TakesClicks(widget)) return false;
  ++queued_clicks_;
  if (!queued_click_.connected()) {
    queued_click_ = Glib::signal_idle().connect([this, &widget] {
      --queued_clicks_;
      // A dialog may have opened since the request, or the widget been
      // disabled: the click is then lost, as a mouse click would be.
      if (TakesClicks(widget)) ClickedByAssistiveTechnology();
      return queued_clicks_ > 0;
    });
  }
  return true;
}

void SetAccessibleName(Gtk::Widget& widget, const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(widget.gobj()), name.c_str());
}

}  // namespace pipkin
