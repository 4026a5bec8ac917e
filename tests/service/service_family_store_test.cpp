#include "service/service_family_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/glib_memory.h"
#include "base/gobject_ptr.h"
#include "service/bus_protocol.h"
#include "service/bus_service.h"
#include "service/family_files.h"
#include "service/family_service.h"
#include "service/parental_password.h"
#include "service/service_journal_sink.h"
#include "storage/settings_store.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "surflog/journal_days.h"
#include "surflog/journal_reader.h"
#include "surflog/journal_writer.h"

namespace pipkin {
namespace {

using Kind = PasswordVerdict::Kind;
using testing::FakeClock;
using testing::ReadBytes;
using testing::TempDir;

constexpr char kPassword[] = "Green Owl 3?";

GObjectPtr<GDBusConnection> Connect(const char* address) {
  return GObjectPtr<GDBusConnection>::Adopt(
      g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(
              G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr));
}

// The service on a private bus, answering from a thread of its own while
// the test's calls wait for it; the store on a connection of the test's.
class ServiceFamilyStoreTest : public ::testing::Test {
 protected:
  ServiceFamilyStoreTest() {
    account_ = {"ann", getuid(), getegid()};
    EXPECT_EQ(places_.Prepare(account_), "");
    for (const char* name : {"nosurf.txt", "log.txt", "buffer/buf1.log"}) {
      const LockedFile* file = FindLockedFile(name);
      std::string bytes = std::string(name) == "buffer/buf1.log"
                              ? Day('0')
                              : std::string("kept.example\r\n");
      EXPECT_EQ(places_.Write(account_, *file, bytes), "");
    }
    SettingsStore verifier(places_.VerifierPath("ann"));
    EXPECT_TRUE(ParentalPassword(verifier).StorePassword(kPassword));

    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    std::string address = g_test_dbus_get_bus_address(bus_);
    std::promise<void> serving;
    service_thread_ = std::thread([this, address, &serving] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      GObjectPtr<GDBusConnection> connection = Connect(address.c_str());
      FamilyService service(places_, clock_, [this](uid_t uid) {
        return uid == account_.uid ? std::optional(account_) : std::nullopt;
      });
      BusService bus(service, connection.get());
      EXPECT_EQ(bus.Register(), "");
      GError* error = nullptr;
      VariantPtr owned(g_dbus_connection_call_sync(
          connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", kServiceBusName, 0), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
      EXPECT_TRUE(owned) << error->message;
      loop_ = g_main_loop_new(context, FALSE);
      serving.set_value();
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    serving.get_future().wait();
    client_ = std::make_unique<ServiceClient>(Connect(address.c_str()));
    AccountLock lock{AccountLock::Kind::kLocked,
                     places_.AccountDirectory("ann"),
                     places_.CacheDirectory("ann"), ""};
    store_ = std::make_unique<ServiceFamilyStore>(
        *client_, lock, dir_.Path("program"), dir_.Path("home"));
  }
  ~ServiceFamilyStoreTest() override {
    store_.reset();
    client_.reset();
    g_main_loop_quit(loop_);
    service_thread_.join();
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  static std::string Day(char value) {
    std::string day;
    for (int i = 0; i < 48; ++i) day += std::string(1, value) + "\r\n";
    return day;
  }
  std::string Kept(const std::string& name) const {
    return places_.AccountDirectory("ann") + "/" + name;
  }

  TempDir dir_;
  LockedPlaces places_{dir_.Path("state"), dir_.Path("cache")};
  FakeClock clock_;
  LockedAccount account_;
  GTestDBus* bus_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread service_thread_;
  std::unique_ptr<ServiceClient> client_;
  std::unique_ptr<ServiceFamilyStore> store_;
};

TEST_F(ServiceFamilyStoreTest,
       ReadsWhereTheServiceKeepsAndSavesOnlyInASession) {
  EXPECT_EQ(store_->PathForMapping(FamilyFile::kBlockList), Kept("nosurf.txt"));
  EXPECT_EQ(store_->Read(FamilyFile::kBlockList).bytes, "kept.example\r\n");
  EXPECT_EQ(store_->ListImageDirectory(), places_.CacheDirectory("ann"));

  FamilyWrite refused = store_->Write(FamilyFile::kDay1, Day('1'));
  EXPECT_FALSE(refused.written);
  EXPECT_FALSE(refused.reason.empty());
  EXPECT_EQ(ReadBytes(Kept("buffer/buf1.log")), Day('0'));

  PasswordChecker* checker = store_->password_checker();
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(checker->CheckPassword(kPassword).kind, Kind::kRight);
  EXPECT_TRUE(store_->Write(FamilyFile::kDay1, Day('1')).written);
  EXPECT_EQ(ReadBytes(Kept("buffer/buf1.log")), Day('1'));
  // What no day file holds the service refuses, in a session too.
  EXPECT_FALSE(store_->Write(FamilyFile::kDay1, "2\r\n").written);
  EXPECT_EQ(ReadBytes(Kept("buffer/buf1.log")), Day('1'));

  // Records are added, never taken away, and nothing the service keeps
  // goes aside or away.
  EXPECT_TRUE(store_->Append(FamilyFile::kSurfLog, "run\r\n").written);
  EXPECT_EQ(ReadBytes(Kept("log.txt")), "kept.example\r\nrun\r\n");
  EXPECT_FALSE(store_->Remove(FamilyFile::kSurfLog));
  std::string reason;
  EXPECT_EQ(store_->KeepDamagedFileAside(FamilyFile::kBlockList, reason), "");
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(ReadBytes(Kept("nosurf.txt")), "kept.example\r\n");
}

TEST_F(ServiceFamilyStoreTest, ThePasswordIsTheServicesToCheckAndCount) {
  EXPECT_EQ(store_->PasswordVerifier(), std::nullopt);
  EXPECT_FALSE(store_->StorePasswordVerifier("$argon2id$chosen"));
  PasswordChecker& checker = *store_->password_checker();
  EXPECT_TRUE(checker.HasPassword());
  // The third wrong try in a row makes the next one wait, and a try before
  // then is not looked at, the right password included.
  for (int i = 0; i < 2; ++i) {
    PasswordVerdict verdict = checker.CheckPassword("wrong");
    EXPECT_EQ(verdict.kind, Kind::kWrong);
    EXPECT_EQ(verdict.wait_seconds, 0);
  }
  PasswordVerdict third = checker.CheckPassword("wrong");
  EXPECT_EQ(third.kind, Kind::kWrong);
  EXPECT_EQ(third.wait_seconds, 5);
  EXPECT_EQ(checker.SecondsToWait(), 5);
  EXPECT_EQ(checker.CheckPassword(kPassword).kind, Kind::kWait);
  clock_.SetUnixSeconds(clock_.unix_seconds() + 5);
  EXPECT_EQ(checker.CheckPassword(kPassword).kind, Kind::kRight);
  // A new password needs the session the right one opened.
  EXPECT_TRUE(checker.StorePassword("Blue Fox 7!"));
  EXPECT_EQ(checker.CheckPassword("Blue Fox 7!").kind, Kind::kRight);
}

// The service's table names every file the store leaves to it, each within
// the store's bound (the list's, which has none, within the bus's).
TEST(ServiceFamilyFilesTest, TheServiceKnowsEveryFileItKeeps) {
  for (const FamilyFileInfo& info : kFamilyFiles) {
    if (!ServiceFamilyStore::KeptByService(info.file)) continue;
    const LockedFile* kept = FindLockedFile(info.name);
    ASSERT_NE(kept, nullptr) << info.name;
    EXPECT_LE(kept->max_bytes, info.max_bytes) << info.name;
  }
}

TEST_F(ServiceFamilyStoreTest, WhatTheProgramWritesItselfStaysAtHome) {
  EXPECT_TRUE(store_->Prepare().empty());
  EXPECT_EQ(store_->PathForMapping(FamilyFile::kLostRecords),
            dir_.Path("home") + "/.config/Moravik/surf-log-lost.txt");
  EXPECT_TRUE(store_->Write(FamilyFile::kLostRecords, "lost\r\n").written);
  EXPECT_TRUE(store_->Remove(FamilyFile::kLostRecords));
}

}  // namespace
// The journal's writer sends its events to the service, which writes them
// where the account cannot; the account reads them in the copy the store
// has the service make.
TEST_F(ServiceFamilyStoreTest,
       TheJournalGoesThroughTheServiceAndIsReadInACopy) {
  int64_t now = clock_.unix_seconds();
  std::string readable = store_->PathForMapping(FamilyFile::kActivityJournal);
  EXPECT_EQ(readable, places_.ReadableJournalPath("ann"));
  {
    JournalWriter writer(std::make_unique<ServiceJournalSink>(*client_),
                         readable);
    writer.Enqueue(journal_event::RunStarted{now});
    writer.Enqueue(journal_event::VisitBegun{now, 1, "http://zoo.test/"});
    writer.Enqueue(journal_event::VisitTitled{1, "Zoo \xc3\xa9"});
    // Texts the bus could not carry go as UTF-8, cut to the service's
    // bound.
    writer.Enqueue(journal_event::NavigationRefused{
        now, 1, "http://x.test/\xff" + std::string(5000, 'a'),
        RefusalReason::kBlockList});
    ASSERT_TRUE(writer.Flush(std::chrono::seconds(10)));
    EXPECT_EQ(writer.problem(), std::nullopt);
    EXPECT_EQ(writer.lost_events(), 0u);
  }
  EXPECT_EQ(store_->RefreshForReading(FamilyFile::kActivityJournal), "");
  std::string error;
  std::unique_ptr<JournalReader> reader = JournalReader::Open(readable, &error);
  ASSERT_TRUE(reader) << error;
  std::vector<HostVisits> visits = reader->VisitsByHost(LocalDateOf(now), now);
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].visits.at(0).title, "Zoo \xc3\xa9");
  std::vector<HostRefusals> refusals = reader->RefusalsByHost(LocalDateOf(now));
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].host, "x.test");
  // The account has the copy, never the journal itself.
  EXPECT_FALSE(store_->Write(FamilyFile::kActivityJournal, "").written);
  EXPECT_FALSE(store_->Remove(FamilyFile::kActivityJournal));
  EXPECT_TRUE(std::filesystem::exists(places_.JournalPath("ann")));
}

// Without its service a locked account's events are lost, counted and said
// so, as those of a disk that refuses them; nothing is written at home.
TEST(ServiceJournalSinkTest, WithoutTheServiceEventsAreCountedAsLost) {
  ServiceClient unreachable(GObjectPtr<GDBusConnection>(),
                            "the system bus cannot be reached: no bus here");
  JournalWriter writer(std::make_unique<ServiceJournalSink>(unreachable),
                       "/nonexistent/activity.sqlite");
  for (int i = 0; i < 3; ++i) {
    writer.Enqueue(journal_event::StillRunning{1'767'000'000 + i});
  }
  ASSERT_TRUE(writer.Flush(std::chrono::seconds(10)));
  EXPECT_EQ(writer.lost_events(), 3u);
  ASSERT_TRUE(writer.problem());
  EXPECT_NE(writer.problem()->find("no bus here"), std::string::npos);
}

}  // namespace pipkin
