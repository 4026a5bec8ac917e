/*
 * Runs a FamilyService in process against a temporary directory and a fake clock, and checks its
 * answers together with the bytes, modes and groups of the files it leaves. The fixture prepares
 * one locked account with a stored password; a test builds a service, opens a session where a
 * token is needed, and passes caller, token and file name to the call under test. Places, clock
 * and sessions file belong to the fixture, so a second service in one test finds what the first
 * left, which is how restarts are played. Nothing sleeps: waits, idle limits and budgets pass by
 * advancing the clock.
 */
#include "service/family_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "addresscontrol/compiled_list_cache.h"
#include "service/journal_batch.h"
#include "service/parental_password.h"
#include "storage/settings_store.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "surflog/journal_days.h"
#include "surflog/journal_reader.h"

namespace pipkin {
namespace {

using Error = ServiceAnswer::Error;
using testing::FakeClock;
using testing::ReadBytes;
using testing::TempDir;

// These uids need not exist on the machine, since Lookup answers for them. The group in each
// account is the test process's own, so files can be given to it without root.
constexpr uid_t kAnn = 1000;
constexpr uid_t kBob = 1001;

// Builds the text of a buffer file: `lines` lines of one character and CRLF, so 48 lines make 144
// bytes. The service takes that length with '0' or '1' and refuses 47 lines, a '2' or one byte
// more.
std::string Day(char value, int lines = 48) {
  std::string day;
  for (int i = 0; i < lines; ++i) day += std::string(1, value) + "\r\n";
  return day;
}

// Holds ann as the one account that is locked from the start. A test that wants bob locked too
// calls places_.Prepare for him first.
class FamilyServiceTest : public ::testing::Test {
 protected:
  // EXPECT is used here because the ASSERT macros return from their function, which a constructor
  // does not allow. Prepare answers an empty string on success.
  FamilyServiceTest() {
    // The clock must stand at kNow before a service judges events: those below are stamped kNow,
    // and a time too far ahead or too far back is refused.
    clock_.SetUnixSeconds(kNow);
    ann_ = {"ann", kAnn, getegid()};
    EXPECT_EQ(places_.Prepare(ann_), "");
    SettingsStore verifier(places_.VerifierPath("ann"));
    EXPECT_TRUE(ParentalPassword(verifier).StorePassword("secret"));
  }

  // Every call is a new run of the service over the same directories and sessions file. Sessions
  // of an earlier run come back only through RestoreSessions; the count of wrong passwords is
  // found again without it.
  FamilyService NewService() {
    return FamilyService(places_, clock_, Lookup, dir_.Path("sessions"));
  }
  // Finding an account here does not make it locked: bob is found, yet the service answers
  // kNotLocked for him until his places are prepared. Any other uid gives nullopt and the same
  // answer.
  static std::optional<LockedAccount> Lookup(uid_t uid) {
    if (uid == kAnn) return LockedAccount{"ann", kAnn, getegid()};
    if (uid == kBob) return LockedAccount{"bob", kBob, getegid()};
    return std::nullopt;
  }
  std::string Path(const std::string& name) const {
    return places_.AccountDirectory("ann") + "/" + name;
  }
  // The token works only together with the connection it was opened for, so tests that go on with
  // caller_ ask for ":1.5". Opening a session also spends one call of the account's budget.
  std::string Token(FamilyService& service, const std::string& connection) {
    ServiceAnswer answer =
        service.OpenSession({kAnn, connection}, std::string("secret"));
    EXPECT_TRUE(answer.ok()) << answer.message;
    return answer.token;
  }

  static constexpr int64_t kNow = 1'767'000'000;

  static JournalEvent Started() { return journal_event::RunStarted{kNow}; }
  static JournalEvent Still(int64_t time = kNow) {
    return journal_event::StillRunning{time};
  }
  // The token ties a visit's beginning to its end, and must not be 0. Ended has to name the same
  // one, though it may come in a later batch.
  static JournalEvent Visit(uint64_t token,
                            std::string address = "http://zoo.test/") {
    return journal_event::VisitBegun{kNow, token, std::move(address)};
  }
  // Ends the visit 30 seconds after it began. `unstored` is a count, so a negative value makes the
  // event one to be refused.
  static JournalEvent Ended(uint64_t token, int64_t unstored) {
    return journal_event::VisitEnded{kNow + 30, token, VisitEnd::kReplaced,
                                     "Zoo", unstored};
  }
  static std::vector<WireEvent> Events(std::vector<JournalEvent> events) {
    std::vector<WireEvent> wire;
    for (const JournalEvent& event : events) wire.push_back(ToWire(event));
    return wire;
  }
  // The addresses of the visits of kNow's day, in `path`.
  std::vector<std::string> VisitsIn(const std::string& path) {
    std::string error;
    std::unique_ptr<JournalReader> reader = JournalReader::Open(path, &error);
    EXPECT_TRUE(reader) << error;
    std::vector<std::string> addresses;
    // A failed EXPECT does not stop the function, so this return keeps a null reader from being
    // used below.
    if (!reader) return addresses;
    for (const HostVisits& host :
         reader->VisitsByHost(LocalDateOf(kNow), clock_.unix_seconds())) {
      for (const JournalVisit& visit : host.visits) {
        addresses.push_back(visit.address);
      }
    }
    std::sort(addresses.begin(), addresses.end(), std::greater<>());
    return addresses;
  }
  // Reads the live journal, not the account's copy, and gives the runs of the local day that holds
  // `time`. A journal that does not open fails the test and gives no runs.
  std::vector<JournalRun> Runs(int64_t time) {
    std::string error;
    std::unique_ptr<JournalReader> reader =
        JournalReader::Open(places_.JournalPath("ann"), &error);
    EXPECT_TRUE(reader) << error;
    if (!reader) return {};
    return reader->Runs(LocalDateOf(time), clock_.unix_seconds());
  }

  // The order of these members matters: places_ is built from paths in dir_, so dir_ must be
  // declared first. It is then also destroyed last.
  TempDir dir_;
  LockedPlaces places_{dir_.Path("state"), dir_.Path("cache")};
  FakeClock clock_;
  LockedAccount ann_;
  ServiceCaller caller_{kAnn, ":1.5", getpid()};
};

TEST_F(FamilyServiceTest, ServesOnlyTheCallersOwnLockedAccount) {
  FamilyService service = NewService();
  ServiceAnswer account = service.Account(caller_);
  EXPECT_EQ(account.directory, places_.AccountDirectory("ann"));
  EXPECT_EQ(account.cache_directory, places_.CacheDirectory("ann"));
  // Bob is not locked, and an unknown account is nobody's.
  for (uid_t uid : {kBob, uid_t{4242}}) {
    ServiceCaller other{uid, ":1.9"};
    EXPECT_EQ(service.Account(other).error, Error::kNotLocked);
    // "pref.txt" needs no session from a locked account, so kNotLocked here comes from the account
    // check and not from the empty token.
    EXPECT_EQ(service.Write(other, "", "pref.txt", "x\r\n").error,
              Error::kNotLocked);
    EXPECT_EQ(service.OpenSession(other, "secret").error, Error::kNotLocked);
  }
  // Ann's token opens nothing of Bob's, locked or not.
  std::string token = Token(service, ":1.5");
  // The connection name is the one the token was opened for; only the uid differs, and that alone
  // is enough to refuse.
  EXPECT_EQ(service.Write({kBob, ":1.5"}, token, "nosurf.txt", "").error,
            Error::kNotLocked);
}

// The token is good, so each refusal is due to the name. Names are matched as they are written:
// "./nosurf.txt" and "buffer//buf1.log" would lead to known files once resolved, and are refused
// all the same, as is another case or a trailing newline.
TEST_F(FamilyServiceTest, NamesOnlyTheFamilysFiles) {
  FamilyService service = NewService();
  std::string token = Token(service, ":1.5");
  for (const char* name :
       {"", "/etc/passwd", "../ann/nosurf.txt", "./nosurf.txt", "nosurf.txt/",
        "buffer", "buffer/buf8.log", "buffer//buf1.log",
        "../verifiers/ann.conf", "activity.sqlite", "NOSURF.TXT",
        "nosurf.txt\n"}) {
    EXPECT_EQ(service.Write(caller_, token, name, "").error, Error::kNoSuchFile)
        << name;
    EXPECT_EQ(service.Read(caller_, name).error, Error::kNoSuchFile) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("passwd")));
}

TEST_F(FamilyServiceTest, ParentsFilesNeedASessionAndTheFavoritesDoNot) {
  FamilyService service = NewService();
  for (const char* name : {"nosurf.txt", "log.txt", "grants.txt",
                           "buffer/buf3.log", "Pipkin.conf"}) {
    EXPECT_EQ(service.Write(caller_, "", name, "").error, Error::kNoSession)
        << name;
    // A token that was never given out gets the same answer as none at all.
    EXPECT_EQ(service.Write(caller_, std::string(64, 'a'), name, "").error,
              Error::kNoSession)
        << name;
  }
  EXPECT_TRUE(
      service.Write(caller_, "", "pref.txt", "Zoo\r\nhttp://zoo/\r\n").ok());
  EXPECT_EQ(ReadBytes(Path("pref.txt")), "Zoo\r\nhttp://zoo/\r\n");

  std::string token = Token(service, ":1.5");
  EXPECT_TRUE(service.Write(caller_, token, "buffer/buf3.log", Day('1')).ok());
  EXPECT_EQ(ReadBytes(Path("buffer/buf3.log")), Day('1'));
  // Reading takes no token, even for a file that can be written only within a session.
  EXPECT_EQ(service.Read(caller_, "buffer/buf3.log").bytes, Day('1'));
}

TEST_F(FamilyServiceTest, WrongPasswordsSlowDownAcrossRestartsOfTheService) {
  {
    // This service is gone before the next one is built, so the count that makes the second one
    // wait can only come from what was stored.
    FamilyService service = NewService();
    EXPECT_EQ(service.OpenSession(caller_, "guess1").wait_seconds, 0);
    EXPECT_EQ(service.OpenSession(caller_, "guess2").wait_seconds, 0);
    ServiceAnswer third = service.OpenSession(caller_, "guess3");
    EXPECT_EQ(third.error, Error::kWrongPassword);
    EXPECT_EQ(third.wait_seconds, 5);
  }
  // A new connection and a new run of the service wait all the same, and
  // even the right password is not checked meanwhile.
  FamilyService restarted = NewService();
  // The clock has not moved since the third wrong try, so all 5 seconds are still to come. The
  // early try does not lengthen them: after exactly 5 seconds the right password is taken.
  ServiceAnswer early = restarted.OpenSession({kAnn, ":1.77"}, "secret");
  EXPECT_EQ(early.error, Error::kWait);
  EXPECT_EQ(early.wait_seconds, 5);
  EXPECT_TRUE(early.token.empty());
  clock_.Advance(5);
  EXPECT_TRUE(restarted.OpenSession({kAnn, ":1.77"}, "secret").ok());
  // The right password cleared the count.
  EXPECT_EQ(restarted.OpenSession(caller_, "guess4").wait_seconds, 0);
}

TEST_F(FamilyServiceTest, NoPasswordOpensNoSession) {
  // Without its verifier the account is still locked, so the error is kNoPassword and not
  // kNotLocked. A missing verifier is not an empty password either: typing "" opens nothing.
  std::filesystem::remove(places_.VerifierPath("ann"));
  FamilyService service = NewService();
  EXPECT_EQ(service.HasPassword(caller_).error, Error::kNoPassword);
  for (const char* typed : {"", "secret"}) {
    EXPECT_EQ(service.OpenSession(caller_, typed).error, Error::kNoPassword);
  }
}

TEST_F(FamilyServiceTest, EachAccountHasAPasswordOfItsOwn) {
  LockedAccount bob{"bob", kBob, getegid()};
  // Preparing bob's places is what makes him a locked account for this test. Each account then
  // makes one wrong try only, which is below the three that start a wait, so the right passwords
  // can follow at once.
  ASSERT_EQ(places_.Prepare(bob), "");
  SettingsStore verifier(places_.VerifierPath("bob"));
  ASSERT_TRUE(ParentalPassword(verifier).StorePassword("other"));
  FamilyService service = NewService();
  ServiceCaller bobs{kBob, ":1.8"};
  EXPECT_EQ(service.OpenSession(caller_, "other").error, Error::kWrongPassword);
  EXPECT_EQ(service.OpenSession(bobs, "secret").error, Error::kWrongPassword);
  EXPECT_TRUE(service.OpenSession(bobs, "other").ok());
  EXPECT_TRUE(service.OpenSession(caller_, "secret").ok());
}

TEST_F(FamilyServiceTest, ASessionIsItsConnectionsUntilItClosesOrIdles) {
  FamilyService service = NewService();
  std::string token = Token(service, ":1.5");
  // The try from another connection is refused but does not end the session, as the next write by
  // its owner shows.
  EXPECT_EQ(service.Write({kAnn, ":1.6"}, token, "grants.txt", "").error,
            Error::kNoSession);
  EXPECT_TRUE(service.Write(caller_, token, "grants.txt", "").ok());

  // Tests both sides of the idle limit: one second short of it the session still works, and after
  // a further gap one second longer than the limit it is gone. A limit of 600000 ms, say, would
  // give gaps of 599 and 601 seconds.
  clock_.Advance(FamilyService::kSessionIdleMs / 1000 - 1);
  EXPECT_TRUE(service.Write(caller_, token, "grants.txt", "").ok());
  clock_.Advance(FamilyService::kSessionIdleMs / 1000 + 1);
  EXPECT_EQ(service.Write(caller_, token, "grants.txt", "").error,
            Error::kNoSession);

  token = Token(service, ":1.5");
  service.ConnectionClosed(":1.5");
  EXPECT_EQ(service.Write(caller_, token, "grants.txt", "").error,
            Error::kNoSession);
  // Counts both sessions of this test: the one that idled out and the one whose connection closed.
  // Neither may stay behind.
  EXPECT_EQ(service.session_count(), 0u);
}

TEST_F(FamilyServiceTest, SessionsOfLiveConnectionsOutliveARestart) {
  std::string kept, gone;
  {
    FamilyService service = NewService();
    kept = Token(service, ":1.5");
    gone = Token(service, ":1.6");
  }
  FamilyService restarted = NewService();
  // A new service has to be told which connections still live. The predicate keeps the session of
  // ":1.5" and lets that of ":1.6" go, although both were open when the first service ended.
  restarted.RestoreSessions([](const std::string& c) { return c == ":1.5"; });
  EXPECT_TRUE(restarted.Write(caller_, kept, "grants.txt", "").ok());
  EXPECT_EQ(restarted.Write({kAnn, ":1.6"}, gone, "grants.txt", "").error,
            Error::kNoSession);
  struct stat info;
  ASSERT_EQ(stat(dir_.Path("sessions").c_str(), &info), 0);
  // The mask drops the file type and keeps the permission bits along with set-id and sticky, so a
  // stray special bit would fail the test too. Only the owner may read the file the sessions are
  // restored from.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(FamilyServiceTest, RefusesWhatIsNoFileOfItsKind) {
  FamilyService service = NewService();
  std::string token = Token(service, ":1.5");
  struct Case {
    const char* name;
    // A std::string and not a C string, so that a case can carry a NUL byte.
    std::string bytes;
    bool taken;
  };
  // Cases run in order on the same files, so a taken one becomes the content the next refusal must
  // leave alone. The explicit length 5 counts 'a', NUL, 'b', CR and LF; without it the text would
  // end at "a". The buffer cases miss the right form by one line, one value and one byte. A
  // Pipkin.conf is refused if it brings a password or a count of wrong ones, and the lower-case
  // key shows that the name's case does not matter.
  const Case kCases[] = {
      {"nosurf.txt", std::string(100 << 20, 'a'), false},
      {"nosurf.txt", "games\r\n\xff\xfe\r\n", false},
      {"nosurf.txt", std::string("a\0b\r\n", 5), false},
      {"nosurf.txt", "games\r\nexample.com\r\n", true},
      {"pref.txt", std::string(300 << 10, 'a'), false},
      {"buffer/buf1.log", Day('0', 47), false},
      {"buffer/buf1.log", Day('2'), false},
      {"buffer/buf1.log", Day('0') + "0", false},
      {"buffer/buf1.log", Day('0'), true},
      {"Pipkin.conf", "[Pipkin 1.0]\nPassword=$argon2id$v=19$\n", false},
      {"Pipkin.conf", "[Pipkin 1.0]\nwrongpasswords=0\n", false},
      {"Pipkin.conf", "no key file", false},
      {"Pipkin.conf", "[Pipkin 1.0]\nColor=3\n", true},
  };
  for (const Case& c : kCases) {
    // Read afresh for each case, because an earlier case may have changed the file.
    std::string before = ReadBytes(Path(c.name));
    ServiceAnswer answer = service.Write(caller_, token, c.name, c.bytes);
    EXPECT_EQ(answer.ok(), c.taken) << c.name << ": " << answer.message;
    if (!c.taken) {
      EXPECT_EQ(answer.error, Error::kRefused);
      EXPECT_EQ(ReadBytes(Path(c.name)), before) << c.name;
    }
  }
}

TEST_F(FamilyServiceTest, SavesLandWholeForTheAccountToReadOnly) {
  FamilyService service = NewService();
  std::string token = Token(service, ":1.5");
  ASSERT_TRUE(service.Write(caller_, token, "nosurf.txt", "a\r\n").ok());
  // The second save shows that a file is replaced and not added to.
  ASSERT_TRUE(service.Write(caller_, token, "nosurf.txt", "b\r\n").ok());
  EXPECT_EQ(ReadBytes(Path("nosurf.txt")), "b\r\n");
  for (const auto& entry :
       std::filesystem::directory_iterator(places_.AccountDirectory("ann"))) {
    // Saves must leave no file of this name part behind in the directory the account reads.
    EXPECT_EQ(entry.path().filename().string().find(".pipkin-save-"),
              std::string::npos);
  }
  struct stat info;
  for (const std::string& dir :
       {places_.AccountDirectory("ann"), Path("buffer"),
        places_.CacheDirectory("ann")}) {
    ASSERT_EQ(stat(dir.c_str(), &info), 0) << dir;
    // Group and not owner is what lets the account in: it may list and read these directories but
    // not create, rename or delete in them.
    EXPECT_EQ(info.st_mode & 07777, 0750u) << dir;
    EXPECT_EQ(info.st_gid, ann_.gid) << dir;
  }
  ASSERT_EQ(stat(Path("nosurf.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_gid, ann_.gid);
  // The verifier is not among the files the account reads.
  EXPECT_NE(places_.VerifierPath("ann").rfind(places_.AccountDirectory("ann")),
            0u);
  ASSERT_EQ(stat(places_.VerifierPath("ann").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The skip ends the test here, after all checks that hold for any user have run. Only the
  // owner's uid is left to root.
  if (geteuid() != 0) {
    GTEST_SKIP() << "that the files are root's can only be seen as root";
  }
  ASSERT_EQ(stat(Path("nosurf.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
}

TEST_F(FamilyServiceTest, TheSurfLogTakesRecordsAtItsEndOnly) {
  FamilyService service = NewService();
  // Appending needs no token, unlike a Write of the same file, which would replace the records
  // already there.
  EXPECT_TRUE(service.Append(caller_, "log.txt", "SURFING: 1\r\n").ok());
  EXPECT_TRUE(service.Append(caller_, "log.txt", "FINISHED AT: 2\r\n").ok());
  EXPECT_EQ(ReadBytes(Path("log.txt")), "SURFING: 1\r\nFINISHED AT: 2\r\n");
  for (const char* name : {"nosurf.txt", "pref.txt", "../log.txt"}) {
    EXPECT_EQ(service.Append(caller_, name, "x\r\n").error, Error::kNoSuchFile);
  }
  EXPECT_EQ(service.Append(caller_, "log.txt", "\xff\r\n").error,
            Error::kRefused);
  // One record of 2 MiB is refused for its own size, while the log itself is still small.
  EXPECT_EQ(service.Append(caller_, "log.txt", std::string(2 << 20, 'a')).error,
            Error::kRefused);
  // A full log takes no more, and keeps what it has.
  std::filesystem::resize_file(Path("log.txt"), 64 << 20);
  // The resize above grows the log to 64 MiB with zero bytes. The record is a good one, so the
  // answer is kFailed and not kRefused, and the unchanged size shows that no part of it was
  // written.
  EXPECT_EQ(service.Append(caller_, "log.txt", "SURFING: 3\r\n").error,
            Error::kFailed);
  EXPECT_EQ(std::filesystem::file_size(Path("log.txt")), 64u << 20);
}

// A child who opens many connections is bounded all the same, and its own
// flood costs neither another account nor the records of its runs.
TEST_F(FamilyServiceTest, AFloodOfCallsIsLimitedPerAccount) {
  FamilyService service = NewService();
  int refused = 0;
  // Each call comes from a new connection while the clock stands still, so exactly kCallBurst of
  // them get through. The sum below holds only while that burst is no more than 1000.
  for (int i = 0; i < 1000; ++i) {
    ServiceCaller connection{kAnn, ":1." + std::to_string(100 + i)};
    if (service.Read(connection, "pref.txt").error == Error::kRateLimited) {
      ++refused;
    }
  }
  EXPECT_EQ(refused, 1000 - static_cast<int>(FamilyService::kCallBurst));
  // A password cannot be tried past the limit either, nor from a new
  // connection of the same account.
  EXPECT_EQ(service.OpenSession(caller_, "secret").error, Error::kRateLimited);
  EXPECT_EQ(service.Read({kAnn, ":1.6"}, "pref.txt").error,
            Error::kRateLimited);
  // Closing a connection gives nothing back, since the budget is the account's.
  service.ConnectionClosed(":1.5");
  EXPECT_EQ(service.Read(caller_, "pref.txt").error, Error::kRateLimited);
  // Bob is not locked, so his call fails as well; what matters is that it does not fail for ann's
  // flood.
  EXPECT_NE(service.Read({kBob, ":1.7"}, "pref.txt").error,
            Error::kRateLimited);
  // The records of a run have a budget of their own, within its bound.
  EXPECT_TRUE(service.Append(caller_, "log.txt", "a run\r\n").ok());
  EXPECT_TRUE(service.AppendJournal(caller_, Events({Started()})).ok());
  // Starts at 2 for the log record and the journal batch just sent: both kinds of append draw on
  // one budget, whichever connection sends them.
  int appended = 2;
  while (service.AppendJournal({kAnn, ":1.8"}, Events({Still()})).ok()) {
    ++appended;
  }
  EXPECT_EQ(appended, static_cast<int>(FamilyService::kAppendBurst));
  EXPECT_EQ(service.Append(caller_, "log.txt", "a run\r\n").error,
            Error::kRateLimited);
  // One second gives back at least one call to each of the two budgets.
  clock_.Advance(1);
  EXPECT_NE(service.Read(caller_, "pref.txt").error, Error::kRateLimited);
  EXPECT_TRUE(service.Append(caller_, "log.txt", "a run\r\n").ok());
}

TEST_F(FamilyServiceTest, AJournalsEventsLandInTheServicesPlaceAlone) {
  FamilyService service = NewService();
  ASSERT_TRUE(
      service.AppendJournal(caller_, Events({Started(), Visit(7)})).ok());
  // The end arrives in a batch of its own and finds the visit by its token, so the visit is not
  // tied to one call.
  ASSERT_TRUE(service.AppendJournal(caller_, Events({Ended(7, 60)})).ok());
  std::string live = places_.JournalPath("ann");
  EXPECT_EQ(live.rfind(places_.AccountDirectory("ann"), 0), 0u);
  // No process of the account may open it, nor take its locks.
  struct stat info;
  ASSERT_EQ(stat((places_.AccountDirectory("ann") + "/journal").c_str(), &info),
            0);
  // The journal's own directory is closed to the group, while the copy lies one level up, where
  // the account can read it.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(live.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
  EXPECT_EQ(VisitsIn(live), std::vector<std::string>{"http://zoo.test/"});

  // The account reads a copy, made again only when there is something new.
  ServiceAnswer copy = service.CopyJournal(caller_);
  ASSERT_TRUE(copy.ok()) << copy.message;
  EXPECT_EQ(copy.path, places_.ReadableJournalPath("ann"));
  EXPECT_EQ(copy.path, Path("activity.sqlite"));
  ASSERT_EQ(stat(copy.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_gid, getegid());
  EXPECT_EQ(VisitsIn(copy.path), std::vector<std::string>{"http://zoo.test/"});
  // Rollback mode: its readers need no "-wal" nor "-shm" beside it.
  EXPECT_EQ(ReadBytes(copy.path).substr(18, 2), std::string("\1\1"));
  // A copy put in place of the old one would be another file with another inode, so an equal
  // number shows the second call left it alone.
  ino_t first = info.st_ino;
  ASSERT_TRUE(service.CopyJournal(caller_).ok());
  ASSERT_EQ(stat(copy.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_ino, first);

  ASSERT_TRUE(
      service.AppendJournal(caller_, Events({Visit(8, "http://b.test/")}))
          .ok());
  // At most one copy a second, whatever the account asks.
  ASSERT_TRUE(service.CopyJournal(caller_).ok());
  // The call succeeds within the same second but leaves the older copy, which has only the first
  // visit. Whoever reads it must expect it to lag behind the journal.
  EXPECT_EQ(VisitsIn(copy.path).size(), 1u);
  clock_.Advance(1);
  ASSERT_TRUE(service.CopyJournal(caller_).ok());
  EXPECT_EQ(VisitsIn(copy.path),
            (std::vector<std::string>{"http://zoo.test/", "http://b.test/"}));

  // An account that is not locked has no journal of the service's.
  EXPECT_EQ(service.AppendJournal({kBob, ":1.9"}, Events({Started()})).error,
            Error::kNotLocked);
  EXPECT_EQ(service.CopyJournal({kBob, ":1.9"}).error, Error::kNotLocked);
  EXPECT_FALSE(std::filesystem::exists(places_.JournalPath("bob")));
}

// Every field is checked before anything is written: one bad event and the
// whole batch is refused, and the journal stays as it was.
TEST_F(FamilyServiceTest, ABatchWithABadEventIsRefusedWhole) {
  FamilyService service = NewService();
  // This makes the journal exist, so that VisitsIn can open it at the end and find it empty.
  ASSERT_TRUE(service.AppendJournal(caller_, Events({Started()})).ok());
  // Starts from a visit that is good as it stands and spoils one thing, so that a refusal can only
  // come from that change.
  auto with = [](auto change) {
    WireEvent event = ToWire(Visit(9));
    change(event);
    return event;
  };
  const int64_t now = kNow;
  // The times lie outside the accepted range on either side: 90000 seconds is 25 hours ahead, and
  // 200 days back is earlier than the days kept. In "\xc3\x28" the first byte promises a second
  // one that 0x28 cannot be.
  const std::vector<std::pair<const char*, WireEvent>> cases = {
      {"no kind", with([](WireEvent& e) { e.kind = 0; })},
      {"an unknown kind", with([](WireEvent& e) { e.kind = 10; })},
      {"a visit without token", with([](WireEvent& e) { e.visit = 0; })},
      {"a text too long",
       with([](WireEvent& e) { e.text = "http://" + std::string(3000, 'a'); })},
      {"a text not UTF-8", with([](WireEvent& e) { e.text = "http://\xff/"; })},
      {"a second text not UTF-8",
       with([](WireEvent& e) { e.text2 = "\xc3\x28"; })},
      {"a time far ahead", with([now](WireEvent& e) { e.time = now + 90000; })},
      {"a time before the days kept",
       with([now](WireEvent& e) { e.time = now - 200 * 86400; })},
      {"a negative count", ToWire(Ended(9, -5))},
      {"an end the run may not give",
       [] {
         WireEvent e = ToWire(Ended(9, 0));
         e.code = static_cast<uint32_t>(VisitEnd::kRecovered);
         return e;
       }()},
      {"no reason of a refusal",
       [] {
         WireEvent e = ToWire(journal_event::NavigationRefused{
             kNow, 0, "http://x.test/", RefusalReason::kBlockList});
         e.code = 99;
         return e;
       }()},
      {"no parental action",
       [] {
         WireEvent e = ToWire(journal_event::ParentalActionTaken{kNow});
         e.code = 0;
         return e;
       }()},
  };
  for (const auto& [what, bad] : cases) {
    // The good event goes first on purpose: a service that wrote while it checked would leave a
    // visit behind, and the last line of the test would find it. Messages count events from 1, so
    // the bad one is "event 2".
    std::vector<WireEvent> batch = {ToWire(Visit(9)), bad};
    ServiceAnswer answer = service.AppendJournal(caller_, batch);
    EXPECT_EQ(answer.error, Error::kRefused) << what;
    EXPECT_NE(answer.message.find("event 2"), std::string::npos) << what;
  }
  // One event over the limit, each good in itself, so only the length of the batch can be refused.
  std::vector<WireEvent> many(kJournalBatchMaxEvents + 1, ToWire(Still()));
  EXPECT_EQ(service.AppendJournal(caller_, many).error, Error::kRefused);
  EXPECT_TRUE(VisitsIn(places_.JournalPath("ann")).empty());
}

// What a child can send is bounded: events however batched, the journal's
// size, and the files its many connections keep open in the service.
TEST_F(FamilyServiceTest, AJournalsEventsSizeAndOpenFilesAreBounded) {
  FamilyService service = NewService();
  std::vector<WireEvent> batch(kJournalBatchMaxEvents, ToWire(Still()));
  int taken = 0;
  while (service.AppendJournal(caller_, batch).ok()) ++taken;
  // The division drops the remainder, as a batch is taken whole or not at all: a burst of 1000
  // with batches of 300 would give 3.
  EXPECT_EQ(taken, static_cast<int>(FamilyService::kEventBurst) /
                       static_cast<int>(kJournalBatchMaxEvents));
  EXPECT_EQ(service.AppendJournal(caller_, batch).error, Error::kRateLimited);
  clock_.Advance(1);
  EXPECT_TRUE(service.AppendJournal(caller_, Events({Still()})).ok());

  for (int i = 0; i < 12; ++i) {
    ServiceCaller run{kAnn, ":2." + std::to_string(i)};
    // The second between calls refills the budgets, so that only the bound on open journals is
    // tested. With caller_ that makes 13 connections, and reaching the bound turns no new one
    // away.
    clock_.Advance(1);
    ASSERT_TRUE(service.AppendJournal(run, Events({Started()})).ok()) << i;
  }
  EXPECT_EQ(service.open_journal_count(),
            FamilyService::kOpenJournalsPerAccount);

  // A journal grown to its bound takes no more until its past days go.
  LockedAccount bob{"bob", kBob, getegid()};
  ASSERT_EQ(places_.Prepare(bob), "");
  ASSERT_EQ(places_.PrepareJournal(bob), "");
  {
    // The store lives in a block of its own so that it is closed before the file is resized and
    // the service opens it.
    JournalStore journal({places_.JournalPath("bob"), {}});
    ASSERT_EQ(journal.Open(), "");
    const JournalEvent started[] = {Started()};
    ASSERT_EQ(journal.Write(started), "");
  }
  // Past the pages its header counts: the database reads as it was.
  std::filesystem::resize_file(places_.JournalPath("bob"),
                               FamilyService::kJournalMaxBytes);
  // A single small event is refused because the file's size counts, whatever its pages hold.
  // Unlike a full log, which answers kFailed, a full journal answers kRefused.
  ServiceAnswer full = service.AppendJournal({kBob, ":3.1"}, Events({Still()}));
  EXPECT_EQ(full.error, Error::kRefused);
  EXPECT_NE(full.message.find("full"), std::string::npos) << full.message;
}

// A run's rows are its connection's; the days past those kept go, pruned
// by the service itself.
TEST_F(FamilyServiceTest, EachConnectionIsARunAndTheServicePrunesThePast) {
  FamilyService service = NewService();
  ASSERT_TRUE(
      service.AppendJournal(caller_, Events({Started(), Visit(1)})).ok());
  // Has the same uid and pid as caller_ and differs only in its connection, which is enough to
  // make it a run of its own. Both runs use visit token 1 without clashing.
  ServiceCaller other{kAnn, ":1.6", getpid()};
  ASSERT_TRUE(service.AppendJournal(other, Events({Started(), Visit(1)})).ok());
  EXPECT_EQ(service.open_journal_count(), 2u);
  service.ConnectionClosed(":1.5");
  EXPECT_EQ(service.open_journal_count(), 1u);
  // The service sees no process of the account's: a run ends with its
  // connection, closed at its last event by the next run that opens.
  ASSERT_TRUE(service.AppendJournal({kAnn, ":1.7"}, Events({Started()})).ok());
  std::vector<JournalRun> runs = Runs(kNow);
  ASSERT_EQ(runs.size(), 3u);
  auto count = [&runs](bool JournalRun::*flag) {
    return std::count_if(runs.begin(), runs.end(),
                         [flag](const JournalRun& run) { return run.*flag; });
  };
  // The recovered run is that of ":1.5", whose connection was closed; ":1.6" and ":1.7" are still
  // connected and count as going on.
  EXPECT_EQ(count(&JournalRun::recovered), 1);
  EXPECT_EQ(count(&JournalRun::still_going), 2);

  clock_.Advance(int64_t{kJournalRetentionDays + 2} * 86400);
  int64_t later = clock_.unix_seconds();
  // An ordinary event on a connection that has stayed open is enough to prune; no restart is
  // needed. It must carry the new time, since a stamp from before the days kept would be refused.
  ASSERT_TRUE(service.AppendJournal(other, Events({Still(later)})).ok());
  EXPECT_TRUE(VisitsIn(places_.JournalPath("ann")).empty());
}

TEST_F(FamilyServiceTest, TheListsImageIsMadeForTheAccountToMap) {
  FamilyService service = NewService();
  std::string token = Token(service, ":1.5");
  ASSERT_TRUE(
      service.Write(caller_, token, "nosurf.txt", "example.com\r\n").ok());
  CompiledListCache cache(Path("nosurf.txt"), places_.CacheDirectory("ann"));
  // The state is taken after the save, because both the mapping and the image's path are looked up
  // by it.
  std::optional<ListFileState> state = StatListFile(Path("nosurf.txt"));
  ASSERT_TRUE(state);
  std::optional<BlockList> list = cache.Map(*state);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->IsBlocked("http://www.example.com/"));
  EXPECT_FALSE(list->IsBlocked("http://example.org/"));
  struct stat info;
  ASSERT_EQ(stat(cache.ImagePath(*state).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_gid, ann_.gid);
}

TEST_F(FamilyServiceTest, ANewPasswordNeedsASession) {
  FamilyService service = NewService();
  EXPECT_EQ(service.SetPassword(caller_, "", "new").error, Error::kNoSession);
  std::string token = Token(service, ":1.5");
  EXPECT_TRUE(service.SetPassword(caller_, token, "new").ok());
  // The old password fails at once, also on a new connection. Being the first wrong try, it starts
  // no wait, so the new one can be tried straight after.
  EXPECT_EQ(service.OpenSession({kAnn, ":1.8"}, "secret").error,
            Error::kWrongPassword);
  EXPECT_TRUE(service.OpenSession({kAnn, ":1.8"}, "new").ok());
}

}  // namespace
}  // namespace pipkin
