// The journal's file: what it accepts, what it refuses to touch, how it
// closes runs that never ended and how it forgets old days.
#include "surflog/journal_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "surflog/journal_days.h"
#include "surflog/journal_dump.h"
#include "surflog/journal_reader.h"

namespace pipkin {
namespace {

using testing::DumpJournal;
using testing::JournalDump;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace e = journal_event;

constexpr LocalDate kDay{2026, 12, 21};
// 10:00 of kDay. Dumps count from here, so "+40" is 40 seconds after ten.
const int64_t kBase = StartOfDay(kDay) + 10 * 3600;

class JournalStoreTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.Path("activity.sqlite"); }
  // By default a store runs under this living process's identity; a test passes another to act as
  // a process that is gone. The null member means that no block list is asked.
  JournalStore::Options Options(RunIdentity identity = ThisProcessIdentity()) {
    return JournalStore::Options{Path(), nullptr, identity};
  }
  // Reads through a connection of its own, so it can be called while a store is still open on the
  // file.
  JournalDump Dump() const { return DumpJournal(Path(), kBase); }

  TempDir dir_;
};

// Another process's run, long gone.
RunIdentity GoneProcess() { return RunIdentity{"another-boot", 4242, 1}; }

TEST_F(JournalStoreTest, ARunWhoseProcessIsGoneEndsAtItsLastEvent) {
  {
    // The block ends this store without a RunEnded event, which leaves the run open in the file as
    // a killed process would.
    JournalStore store(Options(GoneProcess()));
    ASSERT_EQ(store.Open(), "");
    std::vector<JournalEvent> events = {
        e::RunStarted{kBase}, e::VisitBegun{kBase, 1, "http://a.test/", false},
        e::VisitEnded{kBase + 40, 1, VisitEnd::kReplaced, "A", 0},
        e::VisitBegun{kBase + 40, 2, "http://b.test/", false}};
    ASSERT_EQ(store.Write(events), "");
    // The last sign of life, at +100. Recovery has to end the run and its open visit there, not at
    // the time of the next start.
    std::vector<JournalEvent> later = {e::StillRunning{kBase + 100, 2, 0, 0}};
    ASSERT_EQ(store.Write(later), "");
    // No end: the process was killed here.
  }
  EXPECT_EQ(Dump().runs, std::vector<std::string>{"+0..open open"});
  JournalStore next(Options());
  // Recovery is part of Open: nothing is written through this store before the dump.
  ASSERT_EQ(next.Open(), "");
  JournalDump dump = Dump();
  // Visit 1 had ended by itself and keeps its reason; only the open visit 2 is marked as
  // recovered.
  EXPECT_EQ(dump.visits, (std::vector<std::string>{
                             "+0..+40 http://a.test/ a.test 'A' replaced",
                             "+40..+100 http://b.test/ b.test '' recovered"}));
  EXPECT_EQ(dump.runs, std::vector<std::string>{"+0..+100 recovered"});
}

TEST_F(JournalStoreTest, ARunStillGoingIsLeftOpen) {
  JournalStore running(Options());
  ASSERT_EQ(running.Open(), "");
  std::vector<JournalEvent> events = {
      e::RunStarted{kBase}, e::VisitBegun{kBase, 1, "http://a.test/", false}};
  ASSERT_EQ(running.Write(events), "");
  // A second browser of the same account starts meanwhile.
  JournalStore second(Options());
  // Both stores carry this process's identity, so the open run belongs to a process that is alive
  // and must not be closed as recovered.
  ASSERT_EQ(second.Open(), "");
  EXPECT_EQ(Dump().runs, std::vector<std::string>{"+0..open open"});
  // The second store's opening must not keep the first from writing on.
  std::vector<JournalEvent> more = {e::StillRunning{kBase + 5, 1, 0, 0}};
  EXPECT_EQ(running.Write(more), "");
}

TEST_F(JournalStoreTest, EventsOfAVisitWhoseBeginningWasLostAreLeftOut) {
  JournalStore store(Options());
  ASSERT_EQ(store.Open(), "");
  // The run's start was lost too: the run begins with what came.
  std::vector<JournalEvent> events = {
      e::VisitTitled{7, "T"}, e::VisitEnded{kBase, 7, VisitEnd::kHidden, "", 0},
      e::ParentalActionTaken{kBase + 1, ParentalAction::kWrongPassword}};
  // Events of the unknown visit 7 are no error: they are dropped and the rest of the batch is
  // stored.
  ASSERT_EQ(store.Write(events), "");
  JournalDump dump = Dump();
  EXPECT_TRUE(dump.visits.empty());
  EXPECT_EQ(dump.parental, std::vector<std::string>{"+1 wrong-password"});
  // The run begins at +1, the time of the first event that was stored, not at +0, where the
  // dropped visit ended.
  EXPECT_EQ(dump.runs, std::vector<std::string>{"+1..open open"});
}

// Files the journal must not write over: the parent's record of an older
// or newer program, or no journal at all.
TEST_F(JournalStoreTest, FilesThatAreNoJournalOfThisVersionAreLeftAlone) {
  // `make` puts a file at the path, and `reason` is the exact text that Open must return for it.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"a later version",
       [](const std::string& path) {
         {
           JournalStore store({path, nullptr});
           ASSERT_EQ(store.Open(), "");
         }
         SqliteDatabase db;
         ASSERT_EQ(db.Open(path, SqliteDatabase::Access::kReadWrite), "");
         // user_version is a number SQLite keeps in the file's header and leaves to the program,
         // here the version of the journal.
         ASSERT_TRUE(db.Execute("PRAGMA user_version = 99"));
       },
       "written by a later version of Pipkin (journal version 99)"},
      {"another program's database",
       [](const std::string& path) {
         SqliteDatabase db;
         ASSERT_EQ(db.Open(path, SqliteDatabase::Access::kReadWrite), "");
         ASSERT_TRUE(db.Execute("CREATE TABLE notes(text)"));
       },
       "not an activity journal of Pipkin"},
      {"a FIFO, which no one writes",
       [](const std::string& path) {
         // Opening a FIFO to read normally waits until someone opens it to write, so the store has
         // to look at the kind of file first, or this case would hang.
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       "it is a FIFO"},
      {"no database at all",
       [](const std::string& path) {
         // Long enough to be read but without SQLite's header, so the expected reason is SQLite's
         // own.
         WriteBytes(path, std::string(4096, 'x'));
       },
       "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.Path("activity.sqlite");
    c.make(path);
    // Reading the FIFO from the test would wait in the same way, so its bytes are not compared.
    bool fifo = c.reason == "it is a FIFO";
    std::string before = fifo ? "" : ReadBytes(path);
    JournalStore store({path, nullptr});
    EXPECT_EQ(store.Open(), c.reason);
    EXPECT_FALSE(store.is_open());
    std::vector<JournalEvent> events = {e::RunStarted{kBase}};
    // A store that failed to open answers each write with an error instead of dropping the events
    // silently.
    EXPECT_NE(store.Write(events), "");
    if (!fifo) {
      // Compared byte by byte, as even a setting that SQLite keeps in the header, such as the
      // journal mode, would change a file that must stay as it was.
      EXPECT_EQ(ReadBytes(path), before);
    }
  }
}

// A journal of the first version, whose parental rows know no asks nor
// grants, takes them after its upgrade and keeps what it held; a reader
// reads it before that as after.
TEST_F(JournalStoreTest, AFirstVersionJournalIsUpgradedInPlace) {
  {
    JournalStore store(Options());
    ASSERT_EQ(store.Open(), "");
    std::vector<JournalEvent> events = {
        e::RunStarted{kBase},
        e::ParentalActionTaken{kBase + 1, ParentalAction::kWrongPassword}};
    ASSERT_EQ(store.Write(events), "");
  }
  {
    // As the first version made it.
    SqliteDatabase db;
    ASSERT_EQ(db.Open(Path(), SqliteDatabase::Access::kReadWrite), "");
    // Makes an old journal by taking away from a new one. The index goes first, since SQLite will
    // not drop a column that an index uses, and the version number is what tells Open that an
    // upgrade is due.
    ASSERT_TRUE(
        db.Execute("DROP INDEX grants_ended;"
                   "ALTER TABLE parental DROP COLUMN subject;"
                   "ALTER TABLE parental DROP COLUMN target;"
                   "ALTER TABLE parental DROP COLUMN grant_start;"
                   "ALTER TABLE parental DROP COLUMN grant_end;"
                   "PRAGMA user_version = 1;"));
  }
  std::string error;
  std::unique_ptr<JournalReader> old = JournalReader::Open(Path(), &error);
  ASSERT_NE(old, nullptr) << error;
  // Read before any store has upgraded the file, so the subject column does not exist yet and the
  // row must come back as having no subject.
  std::vector<JournalParentalAction> before = old->ParentalActions(kDay);
  EXPECT_EQ(old->error(), "");
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].subject, GrantScope::kNone);
  old.reset();

  JournalStore store(Options());
  // The upgrade happens here; the grant written next needs the new columns.
  ASSERT_EQ(store.Open(), "");
  std::vector<JournalEvent> grant = {e::ParentalActionTaken{
      kBase + 2, ParentalAction::kGrantGiven, GrantScope::kSite, "a.test",
      kBase + 2, kBase + 902}};
  ASSERT_EQ(store.Write(grant), "");
  EXPECT_EQ(Dump().parental,
            (std::vector<std::string>{"+1 wrong-password",
                                      "+2 grant-given site a.test +2..+902"}));
  std::unique_ptr<JournalReader> reader = JournalReader::Open(Path(), &error);
  ASSERT_NE(reader, nullptr) << error;
  std::vector<JournalParentalAction> after = reader->ParentalActions(kDay);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].subject, GrantScope::kSite);
  EXPECT_EQ(after[1].target, "a.test");
  EXPECT_EQ(after[1].grant_end, kBase + 902);
}

TEST_F(JournalStoreTest, DaysBeyondTheKeptOnesAreRemoved) {
  JournalStore store(Options());
  ASSERT_EQ(store.Open(), "");
  LocalDate today{2026, 12, 21};
  std::vector<JournalEvent> events;
  uint64_t token = 1;
  // A visit, a refusal and a parental action at noon of each day back.
  for (int back : {181, 180, 179, 0}) {
    // Noon keeps the rows well away from the midnight where the cut is made. Days 181 and 180 back
    // must go, and 179 is the oldest that stays.
    int64_t noon = StartOfDay(AddDays(today, -back)) + 12 * 3600;
    events.push_back(e::RunStarted{noon});
    events.push_back(e::VisitBegun{noon, token, "http://a.test/", false});
    // The token moves on only after the end, so a visit's beginning and end share one number and
    // each day gets its own.
    events.push_back(
        e::VisitEnded{noon + 60, token++, VisitEnd::kReplaced, "", 0});
    events.push_back(
        e::NavigationRefused{noon, 0, "http://b.test/", RefusalReason::kDisk});
    events.push_back(
        e::ParentalActionTaken{noon, ParentalAction::kWrongPassword});
    events.push_back(e::RunEnded{noon + 60, 0});
  }
  ASSERT_EQ(store.Write(events), "");
  // Early in the morning of today: the 180 days are today and the 179
  // before.
  ASSERT_EQ(store.RemoveDaysBefore(StartOfDay(today) + 60, 180), "");
  // Going back 180 times 24 hours from 00:01 would reach 00:01 of day 180 back and keep its noon
  // rows. Counting whole days with today as the first puts the cut at the midnight of day 179
  // instead.
  int64_t kept_noon = StartOfDay(AddDays(today, -179)) + 12 * 3600;
  JournalDump dump = DumpJournal(Path(), kept_noon);
  // Computed instead of written as 179 times 86400, since a clock change between the two days
  // moves it by an hour.
  int64_t today_noon = StartOfDay(today) + 12 * 3600 - kept_noon;
  EXPECT_EQ(dump.visits, (std::vector<std::string>{
                             "+0..+60 http://a.test/ a.test '' replaced",
                             "+" + std::to_string(today_noon) + "..+" +
                                 std::to_string(today_noon + 60) +
                                 " http://a.test/ a.test '' replaced"}));
  // Days 179 and 0 leave one row each in every table, so old refusals, actions and runs go along
  // with the visits.
  EXPECT_EQ(dump.refusals.size(), 2u);
  EXPECT_EQ(dump.parental.size(), 2u);
  EXPECT_EQ(dump.runs.size(), 2u);
}

TEST_F(JournalStoreTest, TheFilesAreTheAccountsAlone) {
  JournalStore store(Options());
  ASSERT_EQ(store.Open(), "");
  std::vector<JournalEvent> events = {e::RunStarted{kBase}};
  ASSERT_EQ(store.Write(events), "");
  // SQLite keeps the "-wal" and "-shm" files beside the database in write-ahead mode. They are
  // checked while the store is open, because closing the last connection normally removes them,
  // and the log holds the same private rows.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat info;
    ASSERT_EQ(stat((Path() + suffix).c_str(), &info), 0) << suffix;
    // The mask drops the file type and leaves the permission bits: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
  }
}

}  // namespace
}  // namespace pipkin
