// Measures the activity journal of a locked account, which the service
// writes from the events Pipkin sends:
//
// 1. One heavy day (2,000 events) written in batches of 64, each batch
//    timed: straight to the file, as the per-user installation writes it
//    (the floor); through the service's logic (its checks of every field,
//    then the same write); and through the service on a private bus, as a
//    locked Pipkin sends it.
// 2. The copy of a journal of 90 heavy days that the Activity window
//    reads: the service's copy (a consistent snapshot in rollback mode)
//    beside a plain copy of the same file (the floor).
//
// Usage: locked_journal_bench [--days N]
// Needs dbus-daemon for the bus's part; the files are written in a
// temporary directory, removed at the end.

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/glib_memory.h"
#include "base/gobject_ptr.h"
#include "journal/heavy_days.h"
#include "service/bus_protocol.h"
#include "service/bus_service.h"
#include "service/family_service.h"
#include "service/journal_batch.h"
#include "service/locked_place.h"
#include "service/service_client.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"
#include "surflog/journal_store.h"

namespace {

using pipkin::GObjectPtr;
using pipkin::JournalEvent;
using pipkin::LocalDate;
using pipkin::bench::Clock;
using pipkin::bench::Median;
using pipkin::bench::SecondsSince;

constexpr LocalDate kLastDay{2026, 12, 21};
constexpr size_t kBatch = 64;
constexpr int kEventsPerDay = 2000;

class BenchClock : public pipkin::Clock {
 public:
  pipkin::LocalDateTime Now() const override {
    return pipkin::LocalTimeAt(seconds_);
  }
  int64_t UnixMilliseconds() const override { return seconds_ * 1000; }
  // A minute further at each call: no budget of the service's runs out.
  void Step() { seconds_ += 60; }

 private:
  int64_t seconds_ = pipkin::StartOfDay(kLastDay) + 23 * 3600;
};

struct Figures {
  double median_ms = 0;
  double total_ms = 0;
};

// Times `write` on each batch of `day`.
template <typename Write>
Figures TimeBatches(const std::vector<JournalEvent>& day, Write write) {
  std::vector<double> each;
  double total = 0;
  for (size_t at = 0; at < day.size(); at += kBatch) {
    std::span<const JournalEvent> batch(day.data() + at,
                                        std::min(kBatch, day.size() - at));
    Clock::time_point start = Clock::now();
    if (!write(batch)) return {-1, -1};
    double ms = SecondsSince(start) * 1000;
    each.push_back(ms);
    total += ms;
  }
  return {Median(each), total};
}

void Report(const char* what, const Figures& figures) {
  if (figures.median_ms < 0) {
    std::printf("  %-46s failed\n", what);
    return;
  }
  std::printf("  %-46s %8.3f ms a batch, %8.1f ms the day\n", what,
              figures.median_ms, figures.total_ms);
}

GObjectPtr<GDBusConnection> Connect(const std::string& address) {
  return GObjectPtr<GDBusConnection>::Adopt(
      g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(
              G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  int days =
      static_cast<int>(pipkin::bench::NumberOption(argc, argv, "--days", 90));
  std::filesystem::path dir =
      pipkin::bench::MakeScratchDirectory("locked-journal-bench-");
  if (dir.empty()) return 1;
  pipkin::LockedPlaces places((dir / "state").string(),
                              (dir / "cache").string());
  pipkin::LockedAccount account{"bench", getuid(), getegid()};
  if (std::string problem = places.Prepare(account); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  auto lookup = [account](uid_t uid) {
    return uid == account.uid ? std::optional(account) : std::nullopt;
  };
  std::mt19937 random(7);
  uint64_t token = 1;
  std::vector<JournalEvent> day =
      pipkin::bench::HeavyDay(kLastDay, kEventsPerDay, token, random);

  std::printf("One heavy day, %zu events in batches of %zu:\n", day.size(),
              kBatch);
  {
    pipkin::JournalStore store({(dir / "own.sqlite").string(), {}});
    if (!store.Open().empty()) return 1;
    Report("straight to the file (floor)",
           TimeBatches(day, [&](std::span<const JournalEvent> batch) {
             return store.Write(batch).empty();
           }));
  }
  {
    BenchClock clock;
    pipkin::FamilyService service(places, clock, lookup);
    pipkin::ServiceCaller caller{account.uid, ":1.1", getpid()};
    Report("through the service's checks, no bus",
           TimeBatches(day, [&](std::span<const JournalEvent> batch) {
             std::vector<pipkin::WireEvent> wire;
             for (const JournalEvent& event : batch) {
               wire.push_back(pipkin::ToWire(event));
             }
             clock.Step();
             pipkin::ServiceAnswer answer = service.AppendJournal(caller, wire);
             if (!answer.ok())
               std::fprintf(stderr, "%s\n", answer.message.c_str());
             return answer.ok();
           }));
  }
  {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    std::string address = g_test_dbus_get_bus_address(bus);
    GMainLoop* loop = nullptr;
    std::promise<void> serving;
    BenchClock clock;
    std::thread service_thread([&] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      GObjectPtr<GDBusConnection> connection = Connect(address);
      pipkin::FamilyService service(places, clock, lookup);
      pipkin::BusService exported(service, connection.get());
      exported.Register();
      pipkin::VariantPtr owned(g_dbus_connection_call_sync(
          connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", pipkin::kServiceBusName, 0), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
      loop = g_main_loop_new(context, FALSE);
      serving.set_value();
      g_main_loop_run(loop);
      g_main_loop_unref(loop);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    serving.get_future().wait();
    {
      pipkin::ServiceClient client(Connect(address));
      Report("through the service on a private bus",
             TimeBatches(day, [&](std::span<const JournalEvent> batch) {
               clock.Step();
               pipkin::ServiceAnswer answer = client.AppendJournal(batch);
               if (!answer.ok())
                 std::fprintf(stderr, "%s\n", answer.message.c_str());
               return answer.ok();
             }));
    }
    g_main_loop_quit(loop);
    service_thread.join();
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }

  // The journal of `days` heavy days, as the service keeps it.
  {
    std::filesystem::remove(places.JournalPath(account.name));
    pipkin::JournalStore store({places.JournalPath(account.name), {}});
    if (!store.Open().empty()) return 1;
    for (int back = days - 1; back >= 0; --back) {
      std::vector<JournalEvent> heavy = pipkin::bench::HeavyDay(
          pipkin::AddDays(kLastDay, -back), kEventsPerDay, token, random);
      if (!store.Write(heavy).empty()) return 1;
    }
  }
  std::string live = places.JournalPath(account.name);
  std::printf("The reader's copy of %d heavy days (%.1f MB):\n", days,
              std::filesystem::file_size(live) / 1e6);
  std::vector<double> copies, plain;
  for (int run = 0; run < 5; ++run) {
    Clock::time_point start = Clock::now();
    if (std::string problem = places.CopyJournal(account); !problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
    copies.push_back(SecondsSince(start) * 1000);
    start = Clock::now();
    std::filesystem::copy_file(
        live, dir / "plain.sqlite",
        std::filesystem::copy_options::overwrite_existing);
    plain.push_back(SecondsSince(start) * 1000);
  }
  std::printf("  %-46s %8.1f ms\n", "a plain copy of the file (floor)",
              Median(plain));
  std::printf("  %-46s %8.1f ms\n", "the service's copy", Median(copies));
  std::filesystem::remove_all(dir);
  return 0;
}
