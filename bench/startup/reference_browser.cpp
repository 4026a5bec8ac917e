// The smallest program that shows a page the way Pipkin does: a gtkmm
// window holding one web view, with the web-process sandbox on. Ends on
// SIGTERM.
#include <glib-unix.h>
#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <csignal>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* uri = argv[1];
  int app_argc = 1;
  auto application =
      Gtk::Application::create(app_argc, argv, "org.moravik.PipkinReference",
                               Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window* window = nullptr;
  application->signal_activate().connect([&] {
    window = new Gtk::Window;
    window->set_default_size(632, 425);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window->gobj()), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    application->add_window(*window);
    window->show_all();
  });
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer app) -> gboolean {
        static_cast<Gtk::Application*>(app)->quit();
        return G_SOURCE_REMOVE;
      },
      application.get());
  return application->run(app_argc, argv);
}
