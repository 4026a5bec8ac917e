#include "base/saved_file_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/gui.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WaitUntil;
using testing::WriteBytes;

// Each save is told once, however it is made, and nothing else is: the
// block list is compiled again at each one. Events come in order, so a
// save told twice, or an attribute change told at all, shows in the count
// at the next save.
TEST(SavedFileWatchTest, TellsEachSaveOnce) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  WriteBytes(path, "first.example\r\n");
  int saves = 0;
  SavedFileWatch watch(path, [&] { ++saves; });

  {
    // Written in place, in several writes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const char* line :
         {"a.example\r\n", "b.example\r\n", "c.example\r\n"}) {
      out << line << std::flush;
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return saves >= 1; }));

  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  std::string written_aside = dir.Path("nosurf.txt.new");
  WriteBytes(written_aside, "d.example\r\n");
  ASSERT_EQ(std::rename(written_aside.c_str(), path.c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return saves >= 2; }));

  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return saves >= 3; }));
  EXPECT_EQ(saves, 3);
}

}  // namespace
}  // namespace pipkin
