// The smallest program that shows a page the way Pipkin does: a gtkmm
// window holding one web view, with the web-process sandbox on. Ends on
// SIGTERM.
//
// Usage: reference_browser URI [REST_PICTURE ALTERNATE_PICTURE]
// With two pictures, it also shows two speakers below the view whose
// pictures change every 200 ms while the page loads, as Pipkin's do: the
// floor of that animation.
#include <glib-unix.h>
#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>

namespace {

struct Speakers {
  Glib::RefPtr<Gdk::Pixbuf> rest;
  Glib::RefPtr<Gdk::Pixbuf> alternate;
  Gtk::Image left;
  Gtk::Image right;
  bool phase = true;
  sigc::connection ticks;

  void Show(const Glib::RefPtr<Gdk::Pixbuf>& picture) {
    left.set(picture);
    right.set(picture);
  }
  bool Tick() {
    Show(phase ? alternate : rest);
    phase = !phase;
    return true;
  }
  static void OnLoading(GObject* view, GParamSpec*, gpointer self) {
    auto* speakers = static_cast<Speakers*>(self);
    speakers->ticks.disconnect();
    speakers->Show(speakers->rest);
    if (webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view))) {
      speakers->ticks = Glib::signal_timeout().connect(
          sigc::mem_fun(*speakers, &Speakers::Tick), 200);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  const char* uri = argv[1];
  // Made once the toolkit is: its widgets need it.
  std::unique_ptr<Speakers> speakers;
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
    if (argc == 4) {
      speakers = std::make_unique<Speakers>();
      speakers->rest = Gdk::Pixbuf::create_from_file(argv[2]);
      speakers->alternate = Gdk::Pixbuf::create_from_file(argv[3]);
      auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
      gtk_widget_set_vexpand(view, TRUE);
      gtk_container_add(GTK_CONTAINER(column->gobj()), view);
      column->pack_start(*row, Gtk::PACK_SHRINK);
      row->pack_start(speakers->left, Gtk::PACK_SHRINK);
      row->pack_end(speakers->right, Gtk::PACK_SHRINK);
      speakers->Show(speakers->rest);
      g_signal_connect(view, "notify::is-loading",
                       G_CALLBACK(Speakers::OnLoading), speakers.get());
      window->add(*column);
    } else {
      gtk_container_add(GTK_CONTAINER(window->gobj()), view);
    }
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
