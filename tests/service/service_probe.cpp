// service_probe: the calls of the locked installation's end-to-end run that
// no command line can carry, made on the system bus (DBUS_SYSTEM_BUS_ADDRESS)
// as whoever runs it.
//
//   service_probe write NAME MEGABYTES  one WriteFile of that many bytes,
//                                       without a session
//   service_probe flood COUNT           COUNT calls on one connection
//
// Prints what the service answered: "ok", the error's name
// ("org.moravik.Pipkin1.Error.Refused"), or for a flood the count of calls
// refused for their rate ("RateLimited 700 of 1000").

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char kName[] = "org.moravik.Pipkin1";
constexpr char kPath[] = "/org/moravik/Pipkin1";
constexpr char kInterface[] = "org.moravik.Pipkin1";

// The error's name, or "ok"; a call the bus itself refused gives the bus's.
std::string Outcome(GVariant* reply, GError* error) {
  if (reply) {
    g_variant_unref(reply);
    return "ok";
  }
  char* remote = g_dbus_error_get_remote_error(error);
  std::string name = remote ? remote : error->message;
  g_free(remote);
  g_error_free(error);
  return name;
}

std::string Call(GDBusConnection* bus, const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kName, kPath, kInterface, method, args, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 60'000, nullptr, &error);
  return Outcome(reply, error);
}

// The bus lets a connection await this many replies at once.
constexpr int kBatch = 100;

struct Flood {
  int sent = 0;
  int answered = 0;
  int limited = 0;
  static void Answered(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* flood = static_cast<Flood*>(data);
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    flood->limited +=
        Outcome(reply, error) == std::string(kInterface) + ".Error.RateLimited";
    ++flood->answered;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (!(command == "write" && argc == 4) &&
      !(command == "flood" && argc == 3)) {
    std::fprintf(stderr,
                 "usage: service_probe write NAME MEGABYTES | flood "
                 "COUNT\n");
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "service_probe: %s\n", error->message);
    return 1;
  }
  if (command == "write") {
    std::string bytes(std::strtoul(argv[3], nullptr, 10) << 20, 'a');
    GVariant* content = g_variant_new_fixed_array(
        G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    std::printf("%s\n", Call(bus, "WriteFile",
                             g_variant_new("(ss@ay)", "", argv[2], content))
                            .c_str());
  } else {
    // Sent a batch at a time without waiting, as fast as the service takes
    // them, and within the bus's bound on replies a connection awaits.
    int count = std::atoi(argv[2]);
    Flood flood;
    while (flood.sent < count) {
      for (int batch = 0; batch < kBatch && flood.sent < count; ++batch) {
        ++flood.sent;
        g_dbus_connection_call(bus, kName, kPath, kInterface, "HasPassword",
                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 60'000,
                               nullptr, Flood::Answered, &flood);
      }
      while (flood.answered < flood.sent)
        g_main_context_iteration(nullptr, TRUE);
    }
    std::printf("RateLimited %d of %d\n", flood.limited, count);
  }
  g_object_unref(bus);
  return 0;
}
