#include "storage/app_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace pipkin {
namespace {

struct DataPathCase {
  std::string directory;
  std::string literal;
  std::string expected;
};

class DataPathTest : public ::testing::TestWithParam<DataPathCase> {};

TEST_P(DataPathTest, JoinsDirectoryAndLiteral) {
  const DataPathCase& c = GetParam();
  EXPECT_EQ(AppDirectory(c.directory).DataPath(c.literal), c.expected);
}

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

TEST(AppDirectoryTest, RunningProgramIsTheExecutablesDirectory) {
  char exe[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  std::string path(exe, static_cast<size_t>(length));
  std::string expected = path.substr(0, path.rfind('/'));
  AppDirectory dir = AppDirectory::OfRunningProgram();
  EXPECT_EQ(dir.text(), expected);
  EXPECT_EQ(dir.DataPath("\\log.txt"), expected + "/log.txt");
}

}  // namespace
}  // namespace pipkin
