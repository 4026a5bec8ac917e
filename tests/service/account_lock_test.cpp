/*
 * Takes the family files of one account through a lock and back on real directories below a
 * temporary one. ReadOwnFiles gathers what the home holds, StoreLocked writes it to the locked
 * place and RemoveOwnFiles then clears the home; ReadLocked, WriteOwnFiles and Remove lead back.
 * Each way the copy is written before its source is deleted, and the tests check both ends. Steps
 * that can fail return an error text, empty on success, while the report collects lines for people
 * to read.
 */
#include "service/account_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/family_files.h"
#include "service/parental_password.h"
#include "storage/settings_store.h"
#include "support/temp_dir.h"
#include "surflog/journal_days.h"
#include "surflog/journal_reader.h"
#include "surflog/journal_store.h"

namespace pipkin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

class AccountLockTest : public ::testing::Test {
 protected:
  AccountLockTest() {
    std::filesystem::create_directories(
        dir_.Path("home/.local/share/pipkin/buffer"));
    std::filesystem::create_directories(dir_.Path("defaults/buffer"));
    own_ = OwnFamilyFiles::InHome(dir_.Path("home"));
  }

  // Declared before places_, whose initializer calls dir_.Path(); members are built in this order
  // and destroyed in reverse.
  TempDir dir_;
  OwnFamilyFiles own_;
  LockedPlaces places_{dir_.Path("state"), dir_.Path("cache")};
  // The ids are those of the process running the test, so no second user has to exist.
  LockedAccount ann_{"ann", getuid(), getegid()};
};

TEST_F(AccountLockTest, LockMovesTheFilesAndKeepsTheVerifierApart) {
  // nosurf.txt is in the home and in the defaults with different bytes, so "games" below proves
  // that the account's own file wins; pref.txt is in the defaults alone.
  WriteBytes(own_.family_directory + "/nosurf.txt", "games\r\n");
  WriteBytes(own_.family_directory + "/buffer/buf2.log", "1\r\n");
  WriteBytes(dir_.Path("defaults/pref.txt"), "Zoo\r\nhttp://zoo/\r\n");
  WriteBytes(dir_.Path("defaults/nosurf.txt"), "default\r\n");
  {
    std::filesystem::create_directories(dir_.Path("home/.config/Moravik"));
    // The block ends the store's life before ReadOwnFiles reads the same settings.
    SettingsStore settings(own_.settings_path);
    ASSERT_TRUE(ParentalPassword(settings).StorePassword("secret"));
    ASSERT_TRUE(settings.WriteSetting("WrongPasswords", "2"));
    ASSERT_TRUE(settings.WriteSetting("Color", "3"));
  }

  std::vector<std::string> report;
  FamilyFilesContent own = ReadOwnFiles(own_, report);
  // Must succeed before RemoveOwnFiles runs, which deletes the originals.
  ASSERT_EQ(StoreLocked(places_, ann_, own, dir_.Path("defaults"), report), "");
  RemoveOwnFiles(own_);

  std::string place = places_.AccountDirectory("ann");
  EXPECT_TRUE(places_.IsLocked("ann"));
  EXPECT_EQ(ReadBytes(place + "/nosurf.txt"), "games\r\n");
  EXPECT_EQ(ReadBytes(place + "/buffer/buf2.log"), "1\r\n");
  // What the account lacked comes from the defaults, as at a first start.
  EXPECT_EQ(ReadBytes(place + "/pref.txt"), "Zoo\r\nhttp://zoo/\r\n");
  SettingsStore readable(place + "/Pipkin.conf");
  EXPECT_EQ(readable.ReadSetting("Color", ""), "3");
  // The password and the count of wrong ones are split off into the verifier's file; Color, an
  // ordinary setting, stays here.
  EXPECT_FALSE(readable.HasSetting("Password"));
  EXPECT_FALSE(readable.HasSetting("WrongPasswords"));
  SettingsStore verifier(places_.VerifierPath("ann"));
  EXPECT_TRUE(ParentalPassword(verifier).VerifyPassword("secret"));
  EXPECT_EQ(verifier.ReadSetting("WrongPasswords", ""), "2");
  EXPECT_FALSE(std::filesystem::exists(own_.family_directory + "/nosurf.txt"));
  EXPECT_FALSE(std::filesystem::exists(own_.settings_path));
  // Lines in the report are no sign of failure: every step above succeeded.
  EXPECT_FALSE(report.empty());

  // Unlocking puts it all back where the account's own Pipkin reads it.
  FamilyFilesContent locked = ReadLocked(places_, ann_);
  // Written home before Remove, which takes the locked files and the verifier with it.
  ASSERT_EQ(WriteOwnFiles(own_, locked), "");
  ASSERT_EQ(places_.Remove("ann"), "");
  EXPECT_FALSE(places_.IsLocked("ann"));
  EXPECT_FALSE(std::filesystem::exists(places_.VerifierPath("ann")));
  EXPECT_EQ(ReadBytes(own_.family_directory + "/nosurf.txt"), "games\r\n");
  // The home had no pref.txt before the lock. Unlocking hands back what the locked place holds,
  // the file filled in from the defaults included.
  EXPECT_EQ(ReadBytes(own_.family_directory + "/pref.txt"),
            "Zoo\r\nhttp://zoo/\r\n");
  SettingsStore back(own_.settings_path);
  EXPECT_EQ(back.ReadSetting("Color", ""), "3");
  // The verifier is merged back, so one settings file again holds both Color and the password.
  EXPECT_TRUE(ParentalPassword(back).VerifyPassword("secret"));
}

// The journal moves whole, what its writer has not checkpointed yet
// included, to the service's place and back; a file that is no journal
// stays where it is and is named.
TEST_F(AccountLockTest, TheJournalMovesWholeBothWays) {
  constexpr int64_t kNow = 1'767'000'000;
  // Lists the addresses a journal holds for the day of kNow. They come grouped by host, so they
  // are sorted to compare with a fixed list. A journal that does not open fails the test and gives
  // an empty list.
  auto visits = [&](const std::string& path) {
    std::string error;
    std::unique_ptr<JournalReader> reader = JournalReader::Open(path, &error);
    EXPECT_TRUE(reader) << path << ": " << error;
    std::vector<std::string> addresses;
    if (!reader) return addresses;
    for (const HostVisits& host :
         reader->VisitsByHost(LocalDateOf(kNow), kNow)) {
      for (const JournalVisit& visit : host.visits) {
        addresses.push_back(visit.address);
      }
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
  };
  std::string home_journal = own_.family_directory + "/activity.sqlite";
  std::vector<std::string> report;
  FamilyFilesContent own;
  {
    // Its writer still has it open: the visit is in its WAL alone.
    JournalStore writer({home_journal, {}});
    ASSERT_EQ(writer.Open(), "");
    const JournalEvent events[] = {
        journal_event::RunStarted{kNow},
        journal_event::VisitBegun{kNow, 1, "http://a.test/"}};
    ASSERT_EQ(writer.Write(events), "");
    ASSERT_TRUE(std::filesystem::exists(home_journal + "-wal"));
    // Read inside the block on purpose: closing the last SQLite connection normally checkpoints
    // the WAL and deletes it, and the case would be lost.
    own = ReadOwnFiles(own_, report);
  }
  ASSERT_TRUE(own.has_journal);
  ASSERT_EQ(StoreLocked(places_, ann_, own, dir_.Path("defaults"), report), "");
  RemoveOwnFiles(own_);
  // The empty ending stands for the journal itself; the other two are the files SQLite keeps
  // beside it in WAL mode.
  for (const char* end : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(home_journal + end)) << end;
  }
  std::string locked_journal = places_.JournalPath("ann");
  EXPECT_EQ(visits(locked_journal), std::vector<std::string>{"http://a.test/"});
  {
    // The moved journal has to take new visits too. It is read back while this store is open, as
    // on the way in.
    JournalStore service({locked_journal, {}});
    ASSERT_EQ(service.Open(), "");
    const JournalEvent events[] = {
        journal_event::VisitBegun{kNow + 5, 2, "http://b.test/"}};
    ASSERT_EQ(service.Write(events), "");
    FamilyFilesContent locked = ReadLocked(places_, ann_);
    ASSERT_TRUE(locked.has_journal);
    ASSERT_EQ(WriteOwnFiles(own_, locked), "");
  }
  EXPECT_EQ(visits(home_journal),
            (std::vector<std::string>{"http://a.test/", "http://b.test/"}));

  ASSERT_EQ(places_.Remove("ann"), "");
  WriteBytes(home_journal, "not a journal");
  // Drops the lines of the earlier reads, so that back() below speaks of the damaged file.
  report.clear();
  FamilyFilesContent damaged = ReadOwnFiles(own_, report);
  EXPECT_FALSE(damaged.has_journal);
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.back().find("not an activity journal"), std::string::npos)
      << report.back();
}

TEST_F(AccountLockTest, NamesThatCouldLeaveTheirDirectoryAreNoAccounts) {
  for (const char* name : {"", ".", "..", "../root", "a/b", "-rf", ".hidden",
                           "ann\n", "ann bob"}) {
    // The name becomes part of a path, so Prepare must refuse it as well, not only the check. The
    // ids are valid ones, which leaves the name as the reason.
    EXPECT_FALSE(IsPlainAccountName(name)) << name;
    EXPECT_NE(places_.Prepare({name, getuid(), getegid()}), "") << name;
  }
  for (const char* name : {"ann", "child-2", "b.smith", "_x"}) {
    EXPECT_TRUE(IsPlainAccountName(name)) << name;
  }
}

}  // namespace
}  // namespace pipkin
