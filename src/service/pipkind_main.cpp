// pipkind: the system service that keeps the family files of locked
// accounts, on the system bus as org.moravik.Pipkin1. Started by bus
// activation through its systemd unit, which gives it its directories.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/command_line.h"
#include "base/gobject_ptr.h"
#include "service/bus_protocol.h"
#include "service/bus_service.h"
#include "service/family_service.h"
#include "service/locked_place.h"
#include "timecontrol/clock.h"

namespace {

constexpr char kCommand[] = "pipkind";
constexpr char kHelp[] =
    "Usage: pipkind\n"
    "The system service of Pipkin that keeps the family files of locked\n"
    "accounts, on the system bus as org.moravik.Pipkin1. It is started by\n"
    "the bus; see pipkin-admin(8).\n"
    "\n"
    "Its directories are those systemd gives it in STATE_DIRECTORY,\n"
    "CACHE_DIRECTORY and RUNTIME_DIRECTORY (/var/lib/pipkin,\n"
    "/var/cache/pipkin and /run/pipkind without them).\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

// Once a minute, the sessions left idle end.
constexpr unsigned kIdleCheckSeconds = 60;

std::string Directory(const char* variable, const char* fallback) {
  const char* given = std::getenv(variable);
  // systemd may give several, separated by colons: the first is ours.
  std::string dir = given && *given ? given : fallback;
  // For /var/lib/pipkin:/srv/more the first colon is at 15, which leaves /var/lib/pipkin; without
  // a colon find gives npos and the whole text stays.
  return dir.substr(0, dir.find(':'));
}

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  // Quitting only makes g_main_loop_run return, so main still gives up the name and returns its
  // status. The source stays installed, so a second signal just asks again instead of killing the
  // process.
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  pipkin::CommandLine read = pipkin::ReadCommandLine(argc, argv, {});
  if (read.error.empty() && !read.AsksHelpOrVersion() &&
      !read.operands.empty()) {
    read.error = "takes no arguments, not '" + read.operands[0] + "'";
  }
  if (auto status = pipkin::AnswerCommandLine(kCommand, read, kHelp)) {
    return *status;
  }

  GError* error = nullptr;
  auto connection = pipkin::GObjectPtr<GDBusConnection>::Adopt(
      g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  if (!connection) {
    std::fprintf(stderr, "pipkind: no system bus: %s\n", error->message);
    g_error_free(error);
    return EXIT_FAILURE;
  }
  // The bus may end; the service then ends too, and the next call starts
  // it again.
  g_dbus_connection_set_exit_on_close(connection.get(), TRUE);

  pipkin::SystemClock clock;
  pipkin::LockedPlaces places(
      Directory("STATE_DIRECTORY", "/var/lib/pipkin"),
      Directory("CACHE_DIRECTORY", "/var/cache/pipkin"));
  // The timer below gets a plain pointer to this object, so it has to live until g_main_loop_run
  // has returned.
  pipkin::FamilyService service(
      places, clock, [](uid_t uid) { return pipkin::LookUpAccount(uid); },
      Directory("RUNTIME_DIRECTORY", "/run/pipkind") + "/sessions");
  pipkin::BusService bus(service, connection.get());
  // The order counts: the service is registered and its earlier sessions are restored before the
  // bus name is asked for, so that a call that comes by that name finds both in place.
  if (std::string problem = bus.Register(); !problem.empty()) {
    std::fprintf(stderr, "pipkind: %s\n", problem.c_str());
    return EXIT_FAILURE;
  }
  bus.RestoreSessions();

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = EXIT_SUCCESS;
  // The callback gets one pointer only, so loop and status travel together; all three are locals
  // of main and outlive the loop's run.
  struct Owning {
    GMainLoop* loop;
    int* status;
  } owning{loop, &status};
  unsigned owner = g_bus_own_name_on_connection(
      connection.get(), pipkin::kServiceBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
      nullptr,
      [](GDBusConnection*, const char* name, gpointer data) {
        // Runs when another process holds the name already or when it is lost later. Callers could
        // not reach the service by its name then, so it ends with a failure instead of idling on.
        auto* owning = static_cast<Owning*>(data);
        std::fprintf(stderr, "pipkind: the name %s is not ours\n", name);
        *owning->status = EXIT_FAILURE;
        g_main_loop_quit(owning->loop);
      },
      &owning, nullptr);
  g_timeout_add_seconds(
      kIdleCheckSeconds,
      [](gpointer service) -> gboolean {
        static_cast<pipkin::FamilyService*>(service)->EndIdleSessions();
        return G_SOURCE_CONTINUE;
      },
      &service);
  // GLib runs Quit from the main loop and not inside the signal handler, where few calls are
  // allowed.
  g_unix_signal_add(SIGTERM, Quit, loop);
  g_unix_signal_add(SIGINT, Quit, loop);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  return status;
}
