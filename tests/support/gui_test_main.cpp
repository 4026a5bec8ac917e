// The main of the test programs that open windows: each runs with a
// private home for settings and website data, and with GTK set up.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests, as the build does, needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  pipkin::testing::TempDir home;
  // Before anything asks GLib for these: it reads them once.
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.Path("config").c_str(), 1);
  setenv("XDG_DATA_HOME", home.Path("data").c_str(), 1);
  setenv("XDG_CACHE_HOME", home.Path("cache").c_str(), 1);
  Glib::RefPtr<Gtk::Application> application = Gtk::Application::create(
      "org.moravik.PipkinTests", Gio::APPLICATION_NON_UNIQUE);
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no display: run the tests under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
