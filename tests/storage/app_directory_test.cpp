/*
 * Turns path literals, written with backslashes or slashes, into full paths and compares them with
 * the expected text. With one directory given, everything is joined to it; with two, the family's
 * files go to the second and the rest stay with the first. Further tests let the class find the
 * directories itself, from a marker file beside the program or from the running executable. Apart
 * from creating that marker in a temporary directory, the tests change nothing on disk.
 */
#include "storage/app_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

struct DataPathCase {
  std::string directory;
  std::string literal;
  std::string expected;
};

class DataPathTest : public ::testing::TestWithParam<DataPathCase> {};

// A portable installation: everything beside the program.
TEST_P(DataPathTest, JoinsDirectoryAndLiteral) {
  const DataPathCase& c = GetParam();
  EXPECT_EQ(AppDirectory(c.directory).DataPath(c.literal), c.expected);
}

// The edge cases are a directory that already ends in a slash and the root itself: "/" with
// "\log.txt" must give "/log.txt", not "//log.txt".
INSTANTIATE_TEST_SUITE_P(
    Literals, DataPathTest,
    ::testing::Values(
        DataPathCase{"/opt/pipkin", "\\log.txt", "/opt/pipkin/log.txt"},
        DataPathCase{"/opt/pipkin", "\\buffer\\buf7.log",
                     "/opt/pipkin/buffer/buf7.log"},
        DataPathCase{"/opt/pipkin", "/html/intro.htm",
                     "/opt/pipkin/html/intro.htm"},
        DataPathCase{"/opt/pipkin/", "\\nosurf.txt", "/opt/pipkin/nosurf.txt"},
        DataPathCase{"/", "\\log.txt", "/log.txt"},
        DataPathCase{"/", "/html/intro.htm", "/html/intro.htm"},
        DataPathCase{"/a dir/with blanks", "\\pref.txt",
                     "/a dir/with blanks/pref.txt"}));

// An installed program: the family's files in the user's directory, the
// program's own beside the program.
struct InstalledCase {
  const char* literal;
  const char* expected;
};

// Routing goes by the whole relative name, not by a prefix or the last part: "\log.txt" is the
// family's, while "\html\log.txt" stays with the program. "\buffer" is listed without a file
// because the directory itself must move too.
constexpr InstalledCase kInstalledCases[] = {
    {"\\nosurf.txt", "/home/ann/.local/share/pipkin/nosurf.txt"},
    {"\\pref.txt", "/home/ann/.local/share/pipkin/pref.txt"},
    {"\\log.txt", "/home/ann/.local/share/pipkin/log.txt"},
    {"\\grants.txt", "/home/ann/.local/share/pipkin/grants.txt"},
    {"\\buffer\\buf1.log", "/home/ann/.local/share/pipkin/buffer/buf1.log"},
    {"\\buffer\\buf7.log", "/home/ann/.local/share/pipkin/buffer/buf7.log"},
    {"\\buffer", "/home/ann/.local/share/pipkin/buffer"},
    {"\\activity.sqlite", "/home/ann/.local/share/pipkin/activity.sqlite"},
    {"/html/intro.htm", "/usr/lib/pipkin/html/intro.htm"},
    {"/html", "/usr/lib/pipkin/html"},
    {"\\images\\pipkin.png", "/usr/lib/pipkin/images/pipkin.png"},
    {"\\webextension", "/usr/lib/pipkin/webextension"},
    // Names that only begin like a family file's are the program's.
    {"\\log.txt.old", "/usr/lib/pipkin/log.txt.old"},
    {"\\buffers\\buf1.log", "/usr/lib/pipkin/buffers/buf1.log"},
    {"\\html\\log.txt", "/usr/lib/pipkin/html/log.txt"},
};

TEST(AppDirectoryTest, InstalledProgramSendsFamilyFilesToTheFamilyDirectory) {
  // The family directory is passed with a trailing slash, which family_directory() must drop so
  // that joined paths hold a single one.
  AppDirectory app("/usr/lib/pipkin", "/home/ann/.local/share/pipkin/");
  EXPECT_FALSE(app.portable());
  EXPECT_EQ(app.text(), "/usr/lib/pipkin");
  EXPECT_EQ(app.family_directory(), "/home/ann/.local/share/pipkin");
  for (const InstalledCase& c : kInstalledCases) {
    EXPECT_EQ(app.DataPath(c.literal), c.expected) << c.literal;
  }
}

TEST(AppDirectoryTest, MarkerBesideTheProgramKeepsEverythingThere) {
  TempDir program;
  TempDir data_home;
  AppDirectory installed =
      AppDirectory::Locate(program.path().string(), data_home.path().string());
  EXPECT_FALSE(installed.portable());
  EXPECT_EQ(installed.text(), program.path().string());
  EXPECT_EQ(installed.family_directory(), data_home.Path("pipkin"));
  EXPECT_EQ(installed.DataPath("\\log.txt"), data_home.Path("pipkin/log.txt"));
  EXPECT_EQ(installed.DataPath("/html/intro.htm"),
            program.Path("html/intro.htm"));

  // An empty marker is enough, as its presence alone decides. Locate is called again because the
  // first object was built before the marker existed.
  WriteBytes(program.Path("pipkin.portable"), "");
  AppDirectory portable =
      AppDirectory::Locate(program.path().string(), data_home.path().string());
  EXPECT_TRUE(portable.portable());
  EXPECT_EQ(portable.family_directory(), program.path().string());
  EXPECT_EQ(portable.DataPath("\\log.txt"), program.Path("log.txt"));
  EXPECT_EQ(portable.DataPath("\\buffer\\buf2.log"),
            program.Path("buffer/buf2.log"));
}

TEST(AppDirectoryTest, RunningProgramIsTheExecutablesDirectory) {
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // returns -1, which would become a huge size; the assertion stops the test before that.
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  std::string path(exe, static_cast<size_t>(length));
  std::string expected = path.substr(0, path.rfind('/'));
  AppDirectory dir = AppDirectory::OfRunningProgram();
  EXPECT_EQ(dir.text(), expected);
  EXPECT_EQ(dir.DataPath("/html/intro.htm"), expected + "/html/intro.htm");
  // No marker beside the test program: an installed layout.
  EXPECT_FALSE(dir.portable());
  // The family directory depends on who runs the test, so the path is compared with the object's
  // own answer instead of a fixed one.
  EXPECT_EQ(dir.DataPath("\\log.txt"), dir.family_directory() + "/log.txt");
}

}  // namespace
}  // namespace pipkin
