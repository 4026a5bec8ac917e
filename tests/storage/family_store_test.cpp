/*
 * Checks LocalFamilyStore against real files in two temporary directories, one standing for the
 * program and one for the user's home. The fixture lays out the defaults and prepares the store
 * before a test body runs, so a test starts from a prepared directory and then damages or changes
 * it. The parameterised cases put something in a file's place and compare what State reports with
 * what Read then gives. The remaining tests cover paths, rights after saving, appending and the
 * password verifier.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "storage/local_family_store.h"
#include "support/file_rights.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

namespace fs = std::filesystem;
using Kind = FamilyFileState::Kind;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The mask drops the file type from st_mode and keeps the permission bits with set-id and sticky,
// so a regular file with rights 0640 gives 0640.
mode_t Permissions(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// An installed program's family files under the user's data directory, the
// settings under the configuration directory, all prepared as at a start.
class FamilyStoreTest : public ::testing::Test {
 public:
  // The store is only given its paths here. The defaults must be laid out before Prepare runs,
  // since preparing is what turns them into the family's files that the tests then find.
  FamilyStoreTest()
      : store_(
            AppDirectory(program_.path().string(), home_.Path("data/pipkin")),
            home_.Path("config/Moravik")) {
    testing::LayOutAppDirectory(program_.Path("defaults"));
    store_.Prepare();
  }

  // An empty name gives the data directory with a slash at its end; the case that puts a plain
  // file in that directory's place relies on this and cuts the slash off.
  std::string Family(const std::string& name) const {
    return home_.Path("data/pipkin/" + name);
  }
  std::string Settings() const {
    return home_.Path("config/Moravik/Pipkin.conf");
  }

  // The order of these members matters: store_ is built from paths of the two directories, so they
  // must be declared before it. They are also destroyed after it.
  TempDir program_;
  TempDir home_;
  LocalFamilyStore store_;
};

TEST_F(FamilyStoreTest, EachFileLiesInItsPlace) {
  EXPECT_EQ(store_.PathForMapping(FamilyFile::kBlockList),
            Family("nosurf.txt"));
  EXPECT_EQ(store_.PathForMapping(FamilyFile::kFavorites), Family("pref.txt"));
  EXPECT_EQ(store_.PathForMapping(FamilyFile::kSurfLog), Family("log.txt"));
  // The day's number goes into the file name; 1 and 7 are tried, giving buf1.log and buf7.log.
  EXPECT_EQ(store_.PathForMapping(DayFile(1)), Family("buffer/buf1.log"));
  EXPECT_EQ(store_.PathForMapping(DayFile(7)), Family("buffer/buf7.log"));
  EXPECT_EQ(store_.PathForMapping(FamilyFile::kGrants), Family("grants.txt"));
  EXPECT_EQ(store_.PathForMapping(FamilyFile::kActivityJournal),
            Family("activity.sqlite"));
  EXPECT_EQ(store_.PathForMapping(FamilyFile::kSettings), Settings());
  // The lost records lie beside the settings, not beside the surf log, so they do not depend on
  // the data directory.
  EXPECT_EQ(store_.PathForMapping(FamilyFile::kLostRecords),
            home_.Path("config/Moravik/surf-log-lost.txt"));
}

// What stands in the file's place, made as each case says, and what the
// store reports of it.
struct StateCase {
  const char* what;
  FamilyFile file;
  // Gets the fixture itself, so that a case can reach Family, Settings and home_; these are public
  // for that reason.
  std::function<void(FamilyStoreTest&)> make;
  Kind kind;
  std::string reason;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its description.
// It must stay in the namespace of StateCase to be found.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.what; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FamilyStoreStateTest : public FamilyStoreTest,
                             public ::testing::WithParamInterface<StateCase> {};

TEST_P(FamilyStoreStateTest, ReportsWhatTheFileIs) {
  const StateCase& c = GetParam();
  // Root reads and writes past a file's rights; laid down here, its power
  // no longer hides them.
  testing::FileRightsHold hold;
  // The skip leaves the test before the case has changed anything. Without it, a root user would
  // open the files of mode 0200 or 0 and those cases would fail.
  if (!hold.holding()) GTEST_SKIP() << "root's power over rights stays";
  c.make(*this);
  // The parentheses around the braced value are needed: the preprocessor would otherwise take its
  // comma as separating two macro arguments.
  EXPECT_EQ(store_.State(c.file), (FamilyFileState{c.kind, c.reason}));
  // A reader finds no bytes where the report says it cannot read, and
  // the reason it gives is the report's.
  FileBytes read = store_.Read(c.file);
  // kUnwritable is left out on purpose: a block list of mode 0400 cannot be saved but still reads,
  // so Read must not call it unreadable. The comparison below checks both directions, for readable
  // files as well.
  bool unreadable =
      c.kind == Kind::kUnreadable || c.kind == Kind::kNotRegularFile;
  EXPECT_EQ(read.status == ReadStatus::kUnreadable, unreadable);
  if (unreadable) {
    EXPECT_EQ(read.reason, c.reason);
  }
  if (c.kind == Kind::kMissing) {
    EXPECT_EQ(read.status, ReadStatus::kMissing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyStoreStateTest,
    ::testing::Values(
        StateCase{"prepared block list", FamilyFile::kBlockList,
                  [](FamilyStoreTest&) {}, Kind::kFine, ""},
        StateCase{"grants never given", FamilyFile::kGrants,
                  [](FamilyStoreTest&) {}, Kind::kMissing, ""},
        StateCase{"settings never written", FamilyFile::kSettings,
                  [](FamilyStoreTest&) {}, Kind::kMissing, ""},
        StateCase{"removed surf log", FamilyFile::kSurfLog,
                  [](FamilyStoreTest& t) { fs::remove(t.Family("log.txt")); },
                  Kind::kMissing, ""},
        StateCase{"surf log without the right to read it", FamilyFile::kSurfLog,
                  [](FamilyStoreTest& t) {
                    // Write-only rights, so that the missing right to read is the sole reason for
                    // the report.
                    chmod(t.Family("log.txt").c_str(), 0200);
                  },
                  Kind::kUnreadable, "Permission denied"},
        StateCase{"settings without the right to read them",
                  FamilyFile::kSettings,
                  [](FamilyStoreTest& t) {
                    // Preparing the store does not make the settings' directory, so the case has
                    // to make it before it can put a file there.
                    fs::create_directories(t.home_.Path("config/Moravik"));
                    testing::WriteUnreadable(t.Settings(), "[Pipkin 1.0]\n");
                  },
                  Kind::kUnreadable, "Permission denied"},
        StateCase{"day file larger than a day", DayFile(3),
                  [](FamilyStoreTest& t) {
                    // One byte over the bound is the smallest size that must be refused. The
                    // rights are in order here, so the reason has to name the size.
                    WriteBytes(t.Family("buffer/buf3.log"),
                               std::string(kDayFileMaxBytes + 1, '1'));
                  },
                  Kind::kUnreadable, TooLargeReason(kDayFileMaxBytes)},
        StateCase{"block list read-only", FamilyFile::kBlockList,
                  [](FamilyStoreTest& t) {
                    chmod(t.Family("nosurf.txt").c_str(), 0400);
                  },
                  Kind::kUnwritable, "Permission denied"},
        StateCase{
            "unreadable and read-only favorites", FamilyFile::kFavorites,
            [](FamilyStoreTest& t) { chmod(t.Family("pref.txt").c_str(), 0); },
            Kind::kUnreadable, "Permission denied"},
        StateCase{"block list beyond a file", FamilyFile::kBlockList,
                  [](FamilyStoreTest& t) {
                    // Removes the whole data directory and puts an empty plain file under its
                    // name. The path to nosurf.txt then runs through a file, which the system
                    // answers with "Not a directory": nothing can be read there, and nothing can
                    // be saved either.
                    fs::remove_all(t.Family(""));
                    WriteBytes(t.Family("").substr(0, t.Family("").size() - 1),
                               "");
                  },
                  Kind::kUnwritable, "Not a directory"},
        StateCase{"surf log is a directory", FamilyFile::kSurfLog,
                  [](FamilyStoreTest& t) {
                    // The prepared log has to go first, because a directory cannot be created
                    // under a name that is taken.
                    fs::remove(t.Family("log.txt"));
                    fs::create_directory(t.Family("log.txt"));
                  },
                  Kind::kNotRegularFile, "it is a directory"},
        StateCase{"favorites are a FIFO", FamilyFile::kFavorites,
                  [](FamilyStoreTest& t) {
                    fs::remove(t.Family("pref.txt"));
                    // mkfifo fails on an existing name, hence the removal before it. Opening a
                    // FIFO for reading normally waits for a writer, so a store that simply opened
                    // it would hang here.
                    mkfifo(t.Family("pref.txt").c_str(), 0600);
                  },
                  Kind::kNotRegularFile, "it is a FIFO"},
        StateCase{"day file links to /dev/zero", DayFile(7),
                  [](FamilyStoreTest& t) {
                    // The report follows the link and names what it leads to. /dev/zero never
                    // ends, so reading it to its end would never finish.
                    fs::remove(t.Family("buffer/buf7.log"));
                    fs::create_symlink("/dev/zero",
                                       t.Family("buffer/buf7.log"));
                  },
                  Kind::kNotRegularFile, "it is a character device"}),
    [](const ::testing::TestParamInfo<StateCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must
      // differ. "day file links to /dev/zero" becomes "day_file_links_to__dev_zero", so two
      // descriptions must not differ in punctuation alone.
      std::string name = info.param.what;
      for (char& c : name) {
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char may hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST_F(FamilyStoreTest, SavesKeepEachFilesRights) {
  // The family's own files keep what the family gave them; what holds a
  // parent's word is the user's alone.
  chmod(Family("pref.txt").c_str(), 0640);
  ASSERT_TRUE(store_.Write(FamilyFile::kFavorites, "a\r\nb\r\n").written);
  EXPECT_EQ(ReadBytes(Family("pref.txt")), "a\r\nb\r\n");
  // A save that put a new file in place with default rights would lose the 0640 set above.
  EXPECT_EQ(Permissions(Family("pref.txt")), 0640u);
  ASSERT_TRUE(store_.Write(FamilyFile::kGrants, "g\r\n").written);
  // No grants file existed before this save, so 0600 is the store's own choice and not something
  // carried over.
  EXPECT_EQ(Permissions(Family("grants.txt")), 0600u);
  // The settings' directory is made at their first save.
  ASSERT_TRUE(store_.Write(FamilyFile::kSettings, "[Pipkin 1.0]\n").written);
  EXPECT_EQ(Permissions(Settings()), 0600u);
  EXPECT_EQ(Permissions(home_.Path("config/Moravik")), 0700u);
}

TEST_F(FamilyStoreTest, AppendsLandWholeOrNotAtAll) {
  // Replaces the prepared log with known content, so that the comparison after the append shows
  // both the old line and the new one. The text is added as given, with its own line end.
  WriteBytes(Family("log.txt"), "SURFING: 1\r\n");
  ASSERT_TRUE(store_.Append(FamilyFile::kSurfLog, "two\r\n").written);
  EXPECT_EQ(ReadBytes(Family("log.txt")), "SURFING: 1\r\ntwo\r\n");
  // The note of lost records is made, directory and all, when missing.
  ASSERT_TRUE(store_.Append(FamilyFile::kLostRecords, "lost\r\n").written);
  EXPECT_EQ(ReadBytes(home_.Path("config/Moravik/surf-log-lost.txt")),
            "lost\r\n");
  EXPECT_TRUE(store_.Remove(FamilyFile::kLostRecords));
  EXPECT_EQ(store_.State(FamilyFile::kLostRecords).kind, Kind::kMissing);
  // Something that is no file in the log's place takes nothing.
  fs::remove(Family("log.txt"));
  fs::create_directory(Family("log.txt"));
  FamilyWrite append = store_.Append(FamilyFile::kSurfLog, "three\r\n");
  EXPECT_FALSE(append.written);
  // The reason for a refused append uses the same words as State does for a directory in the log's
  // place.
  EXPECT_EQ(append.reason, "it is a directory");
}

TEST_F(FamilyStoreTest, PasswordVerifierIsTheSettingsPassword) {
  // Without a settings file there is no password at all, which is nullopt and not an empty string.
  EXPECT_EQ(store_.PasswordVerifier(), std::nullopt);
  ASSERT_TRUE(store_.StorePasswordVerifier("$argon2id$v=19$x"));
  EXPECT_EQ(store_.PasswordVerifier(), "$argon2id$v=19$x");
  EXPECT_NE(ReadBytes(Settings()).find("Password=$argon2id$v=19$x"),
            std::string::npos);
  // One that is there but cannot be decoded is still a password set.
  WriteBytes(Settings(), "[Pipkin 1.0]\nPassword=\xff\n");
  // The byte 0xFF is not valid UTF-8. The result is an empty string inside the optional, which
  // differs from nullopt, so a caller must ask whether there is a value and not whether the text
  // is empty.
  EXPECT_EQ(store_.PasswordVerifier(), "");
}

}  // namespace
}  // namespace pipkin
