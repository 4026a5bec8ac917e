/*
 * Checks how files are saved through a temporary file beside the target: how such a file is named
 * and recognised, when a leftover one is removed, and that finished or failed saves leave none
 * behind. Names decide what may be deleted, so the tests give as much weight to what must stay as
 * to what must go. Directory listings taken before and after show the effect.
 */
#include "storage/save_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "storage/text_line_file.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Gives the names directly in the directory, subdirectories included but not their contents. A set
// makes the comparison independent of the order in which the system lists them.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Last written `age` ago.
void Age(const std::string& path, std::chrono::seconds age) {
  // utimensat takes the access time first and the modification time second; both are set to the
  // same moment. A link would be aged itself, not its target.
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= age.count();
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct NameCase {
  const char* name;
  bool ours;
};

// The ending must have exactly six characters: "a1B2c" and "a1B2c3d" are both refused. In the
// older form without "pipkin-save", six characters are not enough, since "BACKUP" and "201901"
// look like a person's own copies. There the leading dot also counts: Pipkin.conf goes without it,
// the others with it.
constexpr NameCase kNameCases[] = {
    {".nosurf.txt.pipkin-save-a1B2c3", true},
    {".buf7.log.pipkin-save-XyZ789", true},
    {".Pipkin.conf.pipkin-save-000000", true},
    {".log.txt.pipkin-save-abcdef", true},
    // As earlier versions named them.
    {".nosurf.txt.Ab12Cd", true},
    {".buf3.log.Ab12Cd", true},
    {"Pipkin.conf.Ab12Cd", true},
    // Anything else is someone else's.
    {"nosurf.txt", false},
    {"nosurf.txt.pipkin-save-a1B2c3", false},
    {".pipkin-save-a1B2c3", false},
    {".nosurf.txt.pipkin-save-a1B2c", false},
    {".nosurf.txt.pipkin-save-a1B2c3d", false},
    {".nosurf.txt.pipkin-save-a1B2c.", false},
    {".notes.txt.Ab12Cd", false},
    {"Pipkin.conf", false},
    {"Pipkin.conf.backup", false},
    {".log.txt.BACKUP", false},
    {".log.txt.201901", false},
    {".Pipkin.conf.Ab12Cd", false},
};

TEST(SaveFilesTest, OurTemporaryFilesAreKnownByName) {
  for (const NameCase& c : kNameCases) {
    EXPECT_EQ(IsSaveFileName(c.name), c.ours) << c.name;
  }
  std::string pattern = SaveTemplate("/home/ann/pipkin/nosurf.txt");
  EXPECT_EQ(pattern, "/home/ann/pipkin/.nosurf.txt.pipkin-save-XXXXXX");
  // Fills in the six X's as mkstemp would, to show that a name made from the template is
  // recognised again.
  pattern.replace(pattern.size() - 6, 6, "q9W8e7");
  EXPECT_TRUE(IsSaveFileName(fs::path(pattern).filename().string()));
}

TEST(SaveFilesTest, StaleOnesGoAndEverythingElseStays) {
  TempDir dir;
  for (const char* name :
       {".nosurf.txt.pipkin-save-Old001", ".log.txt.Old002",
        "Pipkin.conf.Old003", ".pref.txt.pipkin-save-New001", "nosurf.txt",
        ".nosurf.txt.kept", "notes.pipkin-save-Old004"}) {
    WriteBytes(dir.Path(name), "x");
  }
  // A directory with a matching name, aged below like the files, so that only its being a
  // directory can save it from removal.
  fs::create_directory(dir.Path(".buf1.log.pipkin-save-Dir001"));
  fs::create_directory(dir.Path("buffer"));
  WriteBytes(dir.Path("buffer/.buf1.log.pipkin-save-Sub001"), "x");
  for (const char* name :
       {".nosurf.txt.pipkin-save-Old001", ".log.txt.Old002",
        "Pipkin.conf.Old003", "nosurf.txt", ".nosurf.txt.kept",
        "notes.pipkin-save-Old004", ".buf1.log.pipkin-save-Dir001",
        "buffer/.buf1.log.pipkin-save-Sub001"}) {
    Age(dir.Path(name), std::chrono::minutes(5));
  }
  // Written 10 s ago: another run may be saving it right now.
  Age(dir.Path(".pref.txt.pipkin-save-New001"), std::chrono::seconds(10));

  // Three go: Old001, Old002 and Old003. The ages of ten seconds and five minutes lie on either
  // side of the limit.
  EXPECT_EQ(RemoveStaleSaveFiles(dir.path().string()), 3);
  EXPECT_EQ(
      Listing(dir.path()),
      (std::set<std::string>{".pref.txt.pipkin-save-New001", "nosurf.txt",
                             ".nosurf.txt.kept", "notes.pipkin-save-Old004",
                             ".buf1.log.pipkin-save-Dir001", "buffer"}));
  // A directory's own files are its own call's.
  EXPECT_TRUE(fs::exists(dir.Path("buffer/.buf1.log.pipkin-save-Sub001")));
  // A directory that does not exist counts as having nothing to remove.
  EXPECT_EQ(RemoveStaleSaveFiles(dir.Path("missing")), 0);
}

TEST(SaveFilesTest, SaveUnderWayIsOnlyOurNamedFile) {
  TempDir dir;
  WriteBytes(dir.Path("nosurf.txt"), "old\r\n");
  {
    // While the file is open in this mode, the old nosurf.txt stays in place and the new line goes
    // to a second file; Close puts that one in its place.
    TextLineFile file(dir.Path("nosurf.txt"), TextLineFile::Mode::kReplace);
    file.WriteLine("new");
    std::set<std::string> names = Listing(dir.path());
    // Must hold before the remaining name is taken below, since the set would otherwise be empty
    // and have no first element.
    ASSERT_EQ(names.size(), 2u);
    names.erase("nosurf.txt");
    const std::string& temp = *names.begin();
    EXPECT_EQ(temp.rfind(".nosurf.txt.pipkin-save-", 0), 0u) << temp;
    EXPECT_TRUE(IsSaveFileName(temp)) << temp;
    ASSERT_TRUE(file.Close());
  }
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"nosurf.txt"});
  EXPECT_EQ(ReadBytes(dir.Path("nosurf.txt")), "new\r\n");
}

TEST(SaveFilesTest, WrittenBytesLeaveNoDebrisEitherWay) {
  TempDir dir;
  std::string path = dir.Path("Pipkin.conf");
  ASSERT_TRUE(ReplaceFileBytes(path, "[Pipkin 1.0]\ncolor=0\n", 0600));
  EXPECT_EQ(ReadBytes(path), "[Pipkin 1.0]\ncolor=0\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // A target that cannot be replaced: a directory with something in it.
  fs::create_directories(dir.Path("taken/inside"));
  // The new bytes can be written beside the target but cannot take its place, so the temporary
  // file must be removed again; the listing below would show it.
  EXPECT_FALSE(ReplaceFileBytes(dir.Path("taken"), "x", 0600));
  EXPECT_EQ(Listing(dir.path()),
            (std::set<std::string>{"Pipkin.conf", "taken"}));

  // Creating never replaces.
  EXPECT_FALSE(CreateFileBytes(path, "other", 0600));
  EXPECT_EQ(ReadBytes(path), "[Pipkin 1.0]\ncolor=0\n");
  EXPECT_TRUE(CreateFileBytes(dir.Path("log.txt"), "first", 0600));
  EXPECT_EQ(ReadBytes(dir.Path("log.txt")), "first");
  EXPECT_EQ(Listing(dir.path()),
            (std::set<std::string>{"Pipkin.conf", "log.txt", "taken"}));
}

}  // namespace
}  // namespace pipkin
