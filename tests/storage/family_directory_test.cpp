/*
 * Prepares a family directory in temporary places and checks which files end up there, with what
 * bytes and rights, and which obstacles are reported. A fixture lays out an installed program with
 * defaults and leaves the user's directory missing; each test then changes that state and calls
 * PrepareFamilyDirectory. A file already in the family directory wins over one beside the program,
 * which wins over a default. The parameterized cases each put one obstacle in the way and expect
 * the same names from the first preparation and from a later check. The last test covers a
 * portable layout, where both directories are one.
 */
#include "storage/family_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/regular_file.h"
#include "support/file_rights.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// These are the files the first start is expected to fill, relative to the family directory. The
// count matters as well: FirstStartFillsTheMissingDirectory derives the number of directory
// entries from it.
constexpr const char* kFamilyFiles[] = {
    "nosurf.txt",      "pref.txt",        "log.txt",         "buffer/buf1.log",
    "buffer/buf2.log", "buffer/buf3.log", "buffer/buf4.log", "buffer/buf5.log",
    "buffer/buf6.log", "buffer/buf7.log"};

// The mask drops the file type and keeps the rights with the setuid, setgid and sticky bits, so a
// directory's 040700 comes back as 0700.
mode_t Permissions(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Keeps the order of the reports, so a comparison with an expected list checks order and
// duplicates as well as names.
std::vector<std::string> Names(const std::vector<FamilyFileProblem>& list) {
  std::vector<std::string> names;
  for (const FamilyFileProblem& problem : list) names.push_back(problem.name);
  return names;
}

// An installed program in a directory of its own, with the shipped
// defaults in "defaults", and a user whose data directory has no Pipkin
// yet.
class FamilyDirectoryTest : public ::testing::Test {
 public:
  // Only temporary directories exist at this point: "data/pipkin" is named but not made, so a test
  // that needs it beforehand must create it. The html and images directories are taken out of the
  // defaults, leaving the family's files to copy.
  FamilyDirectoryTest()
      : app_(program_.path().string(), home_.Path("data/pipkin")) {
    testing::LayOutAppDirectory(program_.Path("defaults"));
    fs::remove_all(program_.Path("defaults/html"));
    fs::remove_all(program_.Path("defaults/images"));
  }

  std::string Default(const std::string& name) const {
    return ReadBytes(program_.Path("defaults/" + name));
  }
  // An empty name gives the family directory itself, with a trailing slash.
  std::string Family(const std::string& name) const {
    return home_.Path("data/pipkin/" + name);
  }

  // Members are built in the order they are declared, and app_ takes its paths from both temporary
  // directories, so it must stay below them.
  TempDir program_;
  TempDir home_;
  AppDirectory app_;
};

TEST_F(FamilyDirectoryTest, FirstStartFillsTheMissingDirectory) {
  EXPECT_EQ(Names(PrepareFamilyDirectory(app_)), std::vector<std::string>{});
  for (const char* name : kFamilyFiles) {
    ASSERT_TRUE(fs::is_regular_file(Family(name))) << name;
    EXPECT_EQ(ReadBytes(Family(name)), Default(name)) << name;
  }
  // Guards the comparisons above: if the defaults were empty, equal bytes would not show that
  // anything was copied.
  EXPECT_FALSE(Default("buffer/buf1.log").empty());
  // The family's files are the user's alone.
  EXPECT_EQ(Permissions(Family("")), 0700u);
  EXPECT_EQ(Permissions(Family("buffer")), 0700u);
  // Nothing else: no copy left half made or under another name.
  size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(Family(""))) {
    (void)entry;
    ++entries;
  }
  // The ten files and the "buffer" directory make eleven entries; a leftover temporary file would
  // make it twelve.
  EXPECT_EQ(entries, std::size(kFamilyFiles) + 1);
}

TEST_F(FamilyDirectoryTest, ExistingFamilyFileIsNeverReplaced) {
  fs::create_directories(Family("buffer"));
  WriteBytes(Family("nosurf.txt"), "games\r\n");
  // An empty file counts as existing. An empty day file must not be taken for a missing one and
  // filled from the defaults.
  WriteBytes(Family("buffer/buf3.log"), "");
  WriteBytes(Family("log.txt"), "SURFING: an earlier run\r\n");
  // 0750 differs from the 0700 a newly made directory gets, so resetting the rights would show.
  chmod(Family("").c_str(), 0750);

  EXPECT_EQ(Names(PrepareFamilyDirectory(app_)), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(Family("nosurf.txt")), "games\r\n");
  EXPECT_EQ(ReadBytes(Family("buffer/buf3.log")), "");
  EXPECT_EQ(ReadBytes(Family("log.txt")), "SURFING: an earlier run\r\n");
  // The missing ones beside them are filled.
  EXPECT_EQ(ReadBytes(Family("pref.txt")), Default("pref.txt"));
  EXPECT_EQ(ReadBytes(Family("buffer/buf4.log")), Default("buffer/buf4.log"));
  // The parent's choice of the directory's rights stands.
  EXPECT_EQ(Permissions(Family("")), 0750u);

  // An upgrade ships other defaults: the next start keeps the family's.
  WriteBytes(program_.Path("defaults/pref.txt"), "New\r\nhttp://new/\r\n");
  // The family's copy is emptied while the default has new content, so copying by size or by
  // difference would be caught here.
  WriteBytes(Family("pref.txt"), "");
  PrepareFamilyDirectory(app_);
  EXPECT_EQ(ReadBytes(Family("pref.txt")), "");
}

// The package keeps the defaults in the administrator's configuration,
// where an edit outlives upgrades; a tree with its own keeps to those.
TEST_F(FamilyDirectoryTest, DefaultsComeFromTheSystemsConfigurationOtherwise) {
  TempDir etc;
  fs::create_directories(etc.Path("defaults/buffer"));
  WriteBytes(etc.Path("defaults/nosurf.txt"), "school-default\r\n");
  WriteBytes(etc.Path("defaults/buffer/buf2.log"), "1\r\n");
  // Both places have defaults now, and the program's own directory is chosen. Once it is removed
  // below, the same call must fall back to the configuration.
  EXPECT_EQ(DefaultsDirectory(program_.path().string(), etc.path().string()),
            program_.Path("defaults"));

  fs::remove_all(program_.Path("defaults"));
  EXPECT_EQ(DefaultsDirectory(program_.path().string(), etc.path().string()),
            etc.Path("defaults"));
  EXPECT_EQ(Names(PrepareFamilyDirectory(app_, etc.path().string())),
            std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(Family("nosurf.txt")), "school-default\r\n");
  EXPECT_EQ(ReadBytes(Family("buffer/buf2.log")), "1\r\n");
  // What neither place has stays missing, read as empty.
  EXPECT_FALSE(fs::exists(Family("pref.txt")));
}

// An earlier installation kept the family's files beside the program.
TEST_F(FamilyDirectoryTest, FamilyFilesBesideTheProgramComeAlong) {
  // Each file tests one step of the order of sources. "nosurf.txt" exists beside the program and
  // as a default, and the former wins; "pref.txt" is also in the family directory and stays as it
  // is there; "buf4.log" has only its default.
  fs::create_directories(program_.Path("buffer"));
  WriteBytes(program_.Path("nosurf.txt"), "games\r\n");
  WriteBytes(program_.Path("buffer/buf5.log"), "1\r\n");
  fs::create_directories(Family(""));
  WriteBytes(Family("pref.txt"), "Kept\r\nhttp://kept/\r\n");
  WriteBytes(program_.Path("pref.txt"), "Old\r\nhttp://old/\r\n");

  EXPECT_EQ(Names(PrepareFamilyDirectory(app_)), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(Family("nosurf.txt")), "games\r\n");
  EXPECT_EQ(ReadBytes(Family("buffer/buf5.log")), "1\r\n");
  EXPECT_EQ(ReadBytes(Family("pref.txt")), "Kept\r\nhttp://kept/\r\n");
  EXPECT_EQ(ReadBytes(Family("buffer/buf4.log")), Default("buffer/buf4.log"));
}

TEST_F(FamilyDirectoryTest, DefaultMissingFromTheInstallationStaysMissing) {
  fs::remove(program_.Path("defaults/pref.txt"));
  // A missing default is no problem to report, and it must not keep the other files from being
  // filled.
  EXPECT_EQ(Names(PrepareFamilyDirectory(app_)), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(Family("pref.txt")));
  EXPECT_EQ(ReadBytes(Family("nosurf.txt")), Default("nosurf.txt"));
}

// What stands in the way, made as each case says; what is reported.
struct ProblemCase {
  // Also becomes the test's name, so it must stay distinct after its blanks and punctuation turn
  // into underscores.
  const char* what;
  // Runs on the prepared fixture before the call under test, and may itself call
  // PrepareFamilyDirectory to start from a complete directory.
  std::function<void(FamilyDirectoryTest&)> make;
  // Set where the obstacle is a missing write right, which would not stop root.
  bool needs_non_root;
  // "" for the family's directory.
  std::vector<std::string> names;
  std::string reason;
  FamilyFileProblem::Kind kind = FamilyFileProblem::Kind::kCannotBeWritten;
};

class FamilyProblemTest : public FamilyDirectoryTest,
                          public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(FamilyProblemTest, UnwritableAndUnreadableFamilyFilesAreReported) {
  const ProblemCase& c = GetParam();
  if (c.needs_non_root && geteuid() == 0) {
    GTEST_SKIP() << "root may write anywhere";
  }
  // Root reads a file without the read right as any other; laid down
  // here, its power no longer hides the file's rights.
  testing::FileRightsHold hold;
  // The hold stays in scope to the end of the test, so the obstacle, the preparation and the later
  // check all meet the same rights.
  if (!hold.holding()) GTEST_SKIP() << "root's power over rights stays";
  c.make(*this);
  std::vector<FamilyFileProblem> problems = PrepareFamilyDirectory(app_);
  // The family's directory itself goes by its full path.
  std::vector<std::string> expected;
  for (const std::string& name : c.names) {
    expected.push_back(name.empty() ? app_.family_directory() : name);
  }
  // Compared before the loop, which would pass without checking anything if no problem were
  // reported.
  EXPECT_EQ(Names(problems), expected);
  bool read = c.kind == FamilyFileProblem::Kind::kCannotBeRead;
  for (const FamilyFileProblem& problem : problems) {
    EXPECT_EQ(problem.reason, c.reason);
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(DescribeProblem(problem),
              problem.path +
                  (read ? " cannot be read: " : " cannot be written: ") +
                  c.reason);
  }
  // Checked again later, as the settings dialog does, it says the same.
  EXPECT_EQ(Names(CheckFamilyFiles(app_)), expected);
  // Gives the owner back the write right that the read-only case took, before the temporary
  // directory is cleaned up. The result is ignored, since in the first two cases a file stands in
  // the way and there is no directory to change.
  chmod(Family("").c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyProblemTest,
    ::testing::Values(
        ProblemCase{"user data directory is a file",
                    [](FamilyDirectoryTest& t) {
                      // With a file at "data", the directory "data/pipkin" below it cannot be
                      // made. The next case puts the file one level lower, at the family
                      // directory's own path, and expects the same report.
                      WriteBytes(t.home_.Path("data"), "");
                    },
                    false,
                    {""},
                    "Not a directory",
                    FamilyFileProblem::Kind::kCannotBeWritten},
        ProblemCase{"family directory is a file",
                    [](FamilyDirectoryTest& t) {
                      fs::create_directories(t.home_.Path("data"));
                      WriteBytes(t.home_.Path("data/pipkin"), "");
                    },
                    false,
                    {""},
                    "Not a directory",
                    FamilyFileProblem::Kind::kCannotBeWritten},
        ProblemCase{"surf log is a directory",
                    [](FamilyDirectoryTest& t) {
                      fs::create_directories(t.Family("log.txt"));
                    },
                    false,
                    {"log.txt"},
                    "it is a directory",
                    FamilyFileProblem::Kind::kCannotBeRead},
        ProblemCase{"favorites are a FIFO",
                    [](FamilyDirectoryTest& t) {
                      fs::create_directories(t.Family(""));
                      // Opening a FIFO for reading normally waits for a writer, and none ever
                      // comes here, so the kind of file has to be found without such a wait.
                      mkfifo(t.Family("pref.txt").c_str(), 0600);
                    },
                    false,
                    {"pref.txt"},
                    "it is a FIFO",
                    FamilyFileProblem::Kind::kCannotBeRead},
        ProblemCase{"day file links to /dev/zero",
                    [](FamilyDirectoryTest& t) {
                      fs::create_directories(t.Family("buffer"));
                      // The reason names the device, not the link, so the link must be followed.
                      // Reading /dev/zero never reaches an end, so the check cannot rely on
                      // reading the file through.
                      fs::create_symlink("/dev/zero",
                                         t.Family("buffer/buf7.log"));
                    },
                    false,
                    {"buffer/buf7.log"},
                    "it is a character device",
                    FamilyFileProblem::Kind::kCannotBeRead},
        ProblemCase{"day file larger than a day",
                    [](FamilyDirectoryTest& t) {
                      // Preparing first leaves every other file in order, so a single name is
                      // expected. The file is then one byte over the bound, the smallest size that
                      // must be refused.
                      PrepareFamilyDirectory(t.app_);
                      WriteBytes(t.Family("buffer/buf3.log"),
                                 std::string(kDayFileMaxBytes + 1, '1'));
                    },
                    false,
                    {"buffer/buf3.log"},
                    TooLargeReason(kDayFileMaxBytes),
                    FamilyFileProblem::Kind::kCannotBeRead},
        ProblemCase{"surf log without the right to read it",
                    [](FamilyDirectoryTest& t) {
                      PrepareFamilyDirectory(t.app_);
                      // 0200 leaves the write right but not the read right, so the problem is one
                      // of reading.
                      chmod(t.Family("log.txt").c_str(), 0200);
                    },
                    false,
                    {"log.txt"},
                    "Permission denied",
                    FamilyFileProblem::Kind::kCannotBeRead},
        ProblemCase{"schedule directory is a file",
                    [](FamilyDirectoryTest& t) {
                      fs::create_directories(t.Family(""));
                      // Only "buffer" is reported, not the seven day files that cannot be made
                      // below it.
                      WriteBytes(t.Family("buffer"), "");
                    },
                    false,
                    {"buffer"},
                    "Not a directory",
                    FamilyFileProblem::Kind::kCannotBeWritten},
        ProblemCase{"family directory read-only",
                    [](FamilyDirectoryTest& t) {
                      fs::create_directories(t.Family(""));
                      // 0500 lets the directory be listed and entered but nothing be created in
                      // it. The report names the directory once instead of each file that could
                      // not be filled.
                      chmod(t.Family("").c_str(), 0500);
                    },
                    true,
                    {""},
                    "Permission denied",
                    FamilyFileProblem::Kind::kCannotBeWritten},
        ProblemCase{"block list read-only",
                    [](FamilyDirectoryTest& t) {
                      PrepareFamilyDirectory(t.app_);
                      // 0400 is the reverse of the surf log's case: the file can be read but not
                      // saved, so the kind is the one for writing.
                      chmod(t.Family("nosurf.txt").c_str(), 0400);
                    },
                    true,
                    {"nosurf.txt"},
                    "Permission denied",
                    FamilyFileProblem::Kind::kCannotBeWritten}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) {
      // Test names may hold only letters, digits and underscores, so "day file links to /dev/zero"
      // becomes "day_file_links_to__dev_zero". The cast keeps a negative char from reaching
      // isalnum, where it would be undefined.
      std::string name = info.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(PortableFamilyDirectoryTest, FilesBesideTheProgramAreUsedAsTheyAre) {
  TempDir program;
  testing::LayOutAppDirectory(program.path());
  WriteBytes(program.Path("nosurf.txt"), "games\r\n");
  fs::remove_all(program.Path("buffer"));
  // With a single directory the program's and the family's places are the same, so the edited
  // block list is already where it belongs and must keep its bytes.
  AppDirectory app(program.path().string());
  EXPECT_EQ(Names(PrepareFamilyDirectory(app)), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(program.Path("nosurf.txt")), "games\r\n");
  // A missing schedule directory is made, so that the Time tab can save.
  EXPECT_TRUE(fs::is_directory(program.Path("buffer")));
}

}  // namespace
}  // namespace pipkin
