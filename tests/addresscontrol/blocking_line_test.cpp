// Which line of the block list refused an address, for the journal.
#include "addresscontrol/blocking_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

TEST(BlockingLineTest, TheFirstLineThatBlocksOnItsOwn) {
  struct Case {
    std::vector<std::string> lines;
    const char* address;
    // Empty when the address is not blocked.
    const char* line;
  };
  const std::vector<Case> cases = {
      {{"# games", "games.test", "video"},
       "http://www.games.test/",
       "games.test"},
      {{"news.test", "video"}, "http://tube.test/video/1", "video"},
      {{"a.test", "b.test/path", "b.test"},
       "http://b.test/path/x",
       "b.test/path"},
      {{"0.0.0.0 ads.test tracker.test"},
       "http://tracker.test/",
       "0.0.0.0 ads.test tracker.test"},
      {{"||ads.test^"}, "https://x.ads.test/a.js", "||ads.test^"},
      // An exception lets it through: nothing blocks it.
      {{"games.test", "@@games.test/ok"}, "http://games.test/ok", ""},
      {{"games.test"}, "http://school.test/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(FindBlockingLine(c.lines, c.address), c.line);
  }
}

// Hosts are numbered from 0, so host9000 stands on the 9001st line. The answers carry no CR LF
// although the file's lines end with it.
TEST(BlockingLineTest, FoundInALongListFileAndRememberedUntilItChanges) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  std::string list;
  for (int i = 0; i < 10000; ++i)
    list += "host" + std::to_string(i) + ".test\r\n";
  WriteBytes(path, list);
  BlockingLineFinder finder(path);
  EXPECT_EQ(finder.Find("http://host9000.test/"), "host9000.test");
  EXPECT_EQ(finder.Find("http://host12.test/a"), "host12.test");
  EXPECT_EQ(finder.Find("http://other.test/"), "");
  // The same finder must notice the new content: a host found before the rewrite now gives no
  // line.
  WriteBytes(path, "other.test\r\n");
  EXPECT_EQ(finder.Find("http://other.test/"), "other.test");
  EXPECT_EQ(finder.Find("http://host12.test/a"), "");

  // Beyond its bound a list is searched no further.
  WriteBytes(path, list);
  // host4000 on the 4001st line lies within the bound of 5000; host9000 lies past it and gives the
  // same empty answer as an address not listed.
  BlockingLineFinder bounded(path, 5000);
  EXPECT_EQ(bounded.Find("http://host4000.test/"), "host4000.test");
  EXPECT_EQ(bounded.Find("http://host9000.test/"), "");
}

}  // namespace
}  // namespace pipkin
