#include "service/service_family_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/glib_memory.h"
#include "base/gobject_ptr.h"
#include "service/bus_protocol.h"
#include "service/bus_service.h"
#include "service/family_files.h"
#include "service/family_service.h"
#include "service/parental_password.h"
#include "storage/settings_store.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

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
  EXPECT_EQ(store_->PathForMapping(FamilyFile::kActivityJournal),
            dir_.Path("home") + "/.local/share/pipkin/activity.sqlite");
  EXPECT_EQ(store_->PathForMapping(FamilyFile::kLostRecords),
            dir_.Path("home") + "/.config/Moravik/surf-log-lost.txt");
  EXPECT_TRUE(store_->Write(FamilyFile::kLostRecords, "lost\r\n").written);
  EXPECT_TRUE(store_->Remove(FamilyFile::kLostRecords));
}

}  // namespace
}  // namespace pipkin
