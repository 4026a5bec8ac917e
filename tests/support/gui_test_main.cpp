// The main of the test programs that open windows: each runs in a session
// of its own (a private home for settings and website data, a runtime
// directory and a session bus), with GTK set up.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/own_session.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests, as the build does, needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  pipkin::testing::OwnSession session;
  if (std::optional<std::string> failure = session.StartBus()) {
    fprintf(stderr, "no session bus of its own: %s\n", failure->c_str());
    return 1;
  }
  // An X server busy with many test programs now and then resets a new
  // connection during its setup (seen with Xvfb at a few in ten thousand),
  // and GTK gives up at the first failure: the display is opened here, with
  // a few more tries, and GTK's start takes it as the default.
  if (gtk_parse_args(nullptr, nullptr)) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (GdkDisplay* display = gdk_display_open(nullptr)) {
        gdk_display_manager_set_default_display(gdk_display_manager_get(),
                                                display);
        break;
      }
      g_usleep(50 * 1000);
    }
  }
  Glib::RefPtr<Gtk::Application> application = Gtk::Application::create(
      "org.moravik.PipkinTests", Gio::APPLICATION_NON_UNIQUE);
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no display: run the tests under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
