// service_probe: the calls of the locked installation's end-to-end run that
// no command line can carry, made on the system bus (DBUS_SYSTEM_BUS_ADDRESS)
// as whoever runs it.
//
//   service_probe write NAME MEGABYTES  one WriteFile of that many bytes,
//                                       without a session
//   service_probe flood COUNT [CONNECTIONS]
//                                       COUNT calls, over that many
//                                       connections (one by default), then
//                                       one journal event on a new one
//
// Prints what the service answered: "ok", the error's name
// ("org.moravik.Pipkin1.Error.Refused"), or for a flood the count of calls
// refused for their rate and the event's answer ("RateLimited 700 of 1000;
// an event: ok").

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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

GDBusConnection* Connect() {
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  // A connection of its own, not the process's shared one.
  char* address =
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address) {
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!bus) {
    std::fprintf(stderr, "service_probe: %s\n", error->message);
    std::exit(1);
  }
  return bus;
}

// One "still running" event of now, as a run's journal sends it.
GVariant* OneEvent() {
  return g_variant_new_parsed(
      "([(uint32 3, %x, uint64 0, '', '', int64 0, int64 0, uint32 0, "
      "uint32 0, false)],)",
      static_cast<gint64>(std::time(nullptr)));
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (!(command == "write" && argc == 4) &&
      !(command == "flood" && (argc == 3 || argc == 4))) {
    std::fprintf(stderr,
                 "usage: service_probe write NAME MEGABYTES | flood "
                 "COUNT [CONNECTIONS]\n");
    return 2;
  }
  GDBusConnection* bus = Connect();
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
    int connections = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
    std::vector<GDBusConnection*> buses = {bus};
    while (static_cast<int>(buses.size()) < connections) {
      buses.push_back(Connect());
    }
    Flood flood;
    while (flood.sent < count) {
      for (int batch = 0; batch < kBatch && flood.sent < count; ++batch) {
        GDBusConnection* on = buses[flood.sent % buses.size()];
        ++flood.sent;
        g_dbus_connection_call(on, kName, kPath, kInterface, "HasPassword",
                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 60'000,
                               nullptr, Flood::Answered, &flood);
      }
      while (flood.answered < flood.sent)
        g_main_context_iteration(nullptr, TRUE);
    }
    GDBusConnection* fresh = Connect();
    std::string event = Call(fresh, "AppendJournal", OneEvent());
    std::printf("RateLimited %d of %d; an event: %s\n", flood.limited, count,
                event.c_str());
    g_object_unref(fresh);
    for (size_t i = 1; i < buses.size(); ++i) g_object_unref(buses[i]);
  }
  g_object_unref(bus);
  return 0;
}
