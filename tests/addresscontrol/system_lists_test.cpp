#include "addresscontrol/system_lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "addresscontrol/block_list_file.h"
#include "addresscontrol/blocking_line.h"
#include "support/file_rights.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteBytes;

class SystemListsTest : public ::testing::Test {
 protected:
  SystemListsTest() { fs::create_directories(dir_.Path("nosurf.d")); }

  std::string Own() const { return dir_.Path("nosurf.txt"); }
  std::string System(const std::string& name) const {
    return dir_.Path("nosurf.d/" + name);
  }
  SystemLists Find() const { return FindSystemLists(dir_.Path("nosurf.d")); }

  TempDir dir_;
};

// The account's own list and a school's, together, as the check, its
// compiled image in the cache and the parent's record of the refusal see
// them.
TEST_F(SystemListsTest, TheirLinesJoinTheAccountsOwn) {
  WriteBytes(Own(),
             "news.example\r\n@@games.example/chess\r\n@@video.example\r\n");
  WriteBytes(System("10-school.txt"),
             "games.example\nsocial.example\n@@news.example\n");
  WriteBytes(System("20-site.txt"), "video.example\n  @@social.example\n");
  // Not lists: another kind of file, an editor's copy, a hidden one.
  WriteBytes(System("README"), "readme.example\n");
  WriteBytes(System("10-school.txt~"), "backup.example\n");
  WriteBytes(System(".hidden.txt"), "hidden.example\n");
  SystemLists lists = Find();
  EXPECT_EQ(lists.problem, "");
  ASSERT_EQ(lists.paths.size(), 2u);
  EXPECT_EQ(lists.paths[0], System("10-school.txt"));

  struct Case {
    const char* address;
    bool blocked;
    const char* line;  // what the parent's record of a refusal names
  } cases[] = {
      // The school's list blocks what the account's own does not list.
      {"http://games.example/", true, "10-school.txt: games.example"},
      {"http://social.example/", true, "10-school.txt: social.example"},
      // The account's own list blocks as before, whatever the school's
      // exceptions say: they are left out.
      {"http://news.example/", true, "news.example"},
      {"http://social.example/x", true, "10-school.txt: social.example"},
      // The parent's exceptions lift the school's entries, as the parent's
      // own.
      {"http://games.example/chess", false, nullptr},
      {"http://video.example/", false, nullptr},
      {"http://readme.example/", false, nullptr},
      {"http://backup.example/", false, nullptr},
      {"http://hidden.example/", false, nullptr},
      {"http://other.example/", false, nullptr},
  };
  BlockListFile in_memory(Own(), CompileBudget::ForThisMachine(), lists);
  BlockListFile cached(Own(), dir_.Path("cache"), BlockListFile::Role::kWriter,
                       BlockListFile::Waiting::kBlocking,
                       CompileBudget::ForThisMachine(), lists);
  BlockingLineFinder finder(Own(), 100000, lists);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(in_memory.IsBlocked(c.address), c.blocked);
    EXPECT_EQ(cached.IsBlocked(c.address), c.blocked);
    // Asked of refusals alone.
    if (c.blocked) {
      std::string line = c.line;
      if (line.find(": ") != std::string::npos) line = System(line);
      EXPECT_EQ(finder.Find(c.address), line);
    }
  }
  EXPECT_EQ(cached.Status(), ListStatus{});

  // The image in the cache has them in: a web process that maps it, rather
  // than compiling the list itself, blocks the same.
  BlockListFile reader(Own(), dir_.Path("cache"), BlockListFile::Role::kReader,
                       BlockListFile::Waiting::kBlocking,
                       CompileBudget::ForThisMachine(), lists);
  EXPECT_TRUE(reader.IsBlocked("http://games.example/"));
  EXPECT_FALSE(reader.IsBlocked("http://games.example/chess"));
  // An image without them, made before a school's list came, is never
  // taken for one with them, nor the other way round.
  ListFileState state = *StatListFile(Own());
  EXPECT_NE(
      CompiledListCache(Own(), dir_.Path("cache"), lists).ImagePath(state),
      CompiledListCache(Own(), dir_.Path("cache"), SystemLists{})
          .ImagePath(state));

  // The account's list missing: the school's still applies.
  fs::remove(Own());
  EXPECT_TRUE(cached.IsBlocked("http://games.example/"));
  EXPECT_TRUE(in_memory.IsBlocked("http://video.example/"));
  EXPECT_FALSE(cached.IsBlocked("http://news.example/"));
}

TEST_F(SystemListsTest, ChangedListsAreOthers) {
  WriteBytes(System("school.txt"), "games.example\n");
  SystemLists first = Find();
  EXPECT_NE(first.fingerprint, "");
  EXPECT_EQ(Find().fingerprint, first.fingerprint);
  WriteBytes(System("school.txt"), "games.example\nmore.example\n");
  EXPECT_NE(Find().fingerprint, first.fingerprint);
  fs::remove(System("school.txt"));
  EXPECT_TRUE(Find().empty());
  EXPECT_EQ(Find().fingerprint, "");
}

// What cannot be known blocks everything, and says why; a directory that
// is not there is no list at all.
TEST_F(SystemListsTest, ListsThatCannotBeReadBlockEverything) {
  WriteBytes(Own(), "news.example\r\n");
  EXPECT_TRUE(FindSystemLists(dir_.Path("missing.d")).empty());
  BlockListFile without(Own(), CompileBudget::ForThisMachine(),
                        FindSystemLists(dir_.Path("missing.d")));
  EXPECT_FALSE(without.IsBlocked("http://other.example/"));
  EXPECT_TRUE(without.IsBlocked("http://news.example/"));

  // Each makes what it names in the directory given.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string reason_names;
  } cases[] = {
      {"a list that is a directory",
       [](const std::string& d) { fs::create_directories(d + "/school.txt"); },
       "school.txt"},
      {"a list that is a FIFO",
       [](const std::string& d) {
         ASSERT_EQ(mkfifo((d + "/school.txt").c_str(), 0644), 0);
       },
       "school.txt"},
      {"a nosurf.d that is a file",
       [](const std::string& d) {
         fs::remove_all(d);
         WriteBytes(d, "games.example\n");
       },
       "nosurf.d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.Path("nosurf.d"));
    fs::create_directories(dir_.Path("nosurf.d"));
    c.make(dir_.Path("nosurf.d"));
    SystemLists lists = Find();
    EXPECT_NE(lists.problem.find(c.reason_names), std::string::npos)
        << lists.problem;
    for (bool in_cache : {false, true}) {
      BlockListFile list(Own(), in_cache ? dir_.Path("cache") : "",
                         BlockListFile::Role::kWriter,
                         BlockListFile::Waiting::kBlocking,
                         CompileBudget::ForThisMachine(), lists);
      EXPECT_TRUE(list.IsBlocked("http://other.example/"));
      ListStatus status = list.Status();
      EXPECT_EQ(status.problem, ListProblem::kUnreadable);
      EXPECT_NE(status.reason.find(c.reason_names), std::string::npos)
          << status.reason;
    }
  }

  // One the account may not read, as the program and the page processes
  // find it under the account's rights.
  testing::FileRightsHold hold;
  if (!hold.holding()) GTEST_SKIP() << "root's rights cannot be laid down";
  fs::remove_all(dir_.Path("nosurf.d"));
  fs::create_directories(dir_.Path("nosurf.d"));
  testing::WriteUnreadable(System("school.txt"), "games.example\n");
  SystemLists unreadable = Find();
  EXPECT_NE(unreadable.problem.find("school.txt"), std::string::npos);
  BlockListFile list(Own(), CompileBudget::ForThisMachine(), unreadable);
  EXPECT_TRUE(list.IsBlocked("http://other.example/"));
  // Even while the account's own list is missing.
  fs::remove(Own());
  BlockListFile alone(Own(), CompileBudget::ForThisMachine(), unreadable);
  EXPECT_TRUE(alone.IsBlocked("http://other.example/"));
  EXPECT_EQ(alone.Status().problem, ListProblem::kUnreadable);

  chmod(System("school.txt").c_str(), 0644);
  chmod(dir_.Path("nosurf.d").c_str(), 0);
  EXPECT_NE(Find().problem.find("nosurf.d"), std::string::npos);
  chmod(dir_.Path("nosurf.d").c_str(), 0755);
}

}  // namespace
}  // namespace pipkin
