#include "addresscontrol/block_list_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "addresscontrol/host_verdict.h"
#include "storage/text_line_file.h"
#include "support/file_rights.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Both times fall in the same second, so that only the nanoseconds tell
// them apart.
constexpr timespec kSavedAt = {1700000000, 100};
constexpr timespec kSavedAgainAt = {1700000000, 200};

void SetModifiedTime(const std::string& path, timespec time) {
  timespec times[2] = {time, time};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(BlockListFileTest, MissingFileBlocksNothingUntilSaved) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  BlockListFile list(path);
  EXPECT_FALSE(list.IsBlocked("http://bad.com/"));

  WriteBytes(path, "bad.com\r\n");
  EXPECT_TRUE(list.IsBlocked("http://bad.com/"));

  std::filesystem::remove(path);
  EXPECT_FALSE(list.IsBlocked("http://bad.com/"));
}

// Whether the list in force is the file as it stands: not before the first
// check, not after a save until the list is put in force, not once the
// file is gone until a check has seen it go.
TEST(BlockListFileTest, IsCurrentOnlyWhileTheListInForceIsTheFile) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "in memory");
    TempDir dir;
    std::string path = dir.Path("nosurf.txt");
    WriteBytes(path, "aaa.com\r\n");
    SetModifiedTime(path, kSavedAt);
    BlockListFile list(path, cached ? dir.Path("cache") : "",
                       BlockListFile::Role::kWriter);
    EXPECT_FALSE(list.IsCurrent());
    EXPECT_TRUE(list.IsBlocked("http://aaa.com/"));
    EXPECT_TRUE(list.IsCurrent());

    WriteBytes(path, "bbb.com\r\n");
    SetModifiedTime(path, kSavedAgainAt);
    EXPECT_FALSE(list.IsCurrent());
    list.Update();
    EXPECT_TRUE(list.IsCurrent());
    EXPECT_TRUE(list.IsBlocked("http://bbb.com/"));

    std::filesystem::remove(path);
    EXPECT_FALSE(list.IsCurrent());
    EXPECT_FALSE(list.IsBlocked("http://bbb.com/"));
    EXPECT_TRUE(list.IsCurrent());
  }
}

// What a Windows editor saves as "Unicode" is the same list.
TEST(BlockListFileTest, ListSavedAsUtf16Blocks) {
  using testing::ByteOrder;
  for (ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    TempDir dir;
    std::string path = dir.Path("nosurf.txt");
    WriteBytes(path,
               testing::Utf16Bytes(u"bad.com\r\nxn--caf-dma.fr\r\n", order));
    BlockListFile list(path);
    EXPECT_TRUE(list.IsBlocked("http://bad.com/"));
    EXPECT_TRUE(list.IsBlocked("http://xn--caf-dma.fr/menu"));
    EXPECT_FALSE(list.IsBlocked("http://good.com/"));
  }
}

// However many byte-order marks an editor put in front, the first entry is
// read as the Addresses tab shows it.
TEST(BlockListFileTest, ByteOrderMarksBeforeTheFirstEntryAreDropped) {
  for (std::string marks : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF"}) {
    TempDir dir;
    std::string path = dir.Path("nosurf.txt");
    WriteBytes(path, marks + "bad.com\r\nworse.com\r\n");
    BlockListFile list(path);
    EXPECT_TRUE(list.IsBlocked("http://bad.com/")) << marks.size();
    EXPECT_TRUE(list.IsBlocked("http://worse.com/"));
  }
}

// Each change leaves all but one part of the file's state as it was, to
// show that every part is looked at, and that an unchanged state is enough
// for the compiled list to be kept.
struct ChangeCase {
  std::string name;
  std::function<void(const TempDir& dir, const std::string& path)> change;
  bool bbb_blocked_after;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class BlockListFileChange : public ::testing::TestWithParam<ChangeCase> {};

// Compiled in memory, and into an image of the cache.
TEST_P(BlockListFileChange, ActsAtNextCheck) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "in memory");
    TempDir dir;
    std::string path = dir.Path("nosurf.txt");
    WriteBytes(path, "aaa.com\r\n");
    SetModifiedTime(path, kSavedAt);
    BlockListFile list(path, cached ? dir.Path("cache") : "",
                       BlockListFile::Role::kWriter);
    ASSERT_TRUE(list.IsBlocked("http://aaa.com/"));
    ASSERT_FALSE(list.IsBlocked("http://bbb.com/"));

    GetParam().change(dir, path);

    EXPECT_EQ(list.IsBlocked("http://bbb.com/"), GetParam().bbb_blocked_after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, BlockListFileChange,
    ::testing::Values(ChangeCase{"SameSizeSameSecondInPlace",
                                 [](const TempDir&, const std::string& path) {
                                   WriteBytes(path, "bbb.com\r\n");
                                   SetModifiedTime(path, kSavedAgainAt);
                                 },
                                 true},
                      ChangeCase{
                          "SameSizeSameTimeNewFileRenamedOver",
                          [](const TempDir& dir, const std::string& path) {
                            std::string saved = dir.Path("nosurf.txt.new");
                            WriteBytes(saved, "bbb.com\r\n");
                            SetModifiedTime(saved, kSavedAt);
                            ASSERT_EQ(std::rename(saved.c_str(), path.c_str()),
                                      0);
                          },
                          true},
                      ChangeCase{"LongerSameTimeInPlace",
                                 [](const TempDir&, const std::string& path) {
                                   WriteBytes(path, "aaa.com\r\nbbb.com\r\n");
                                   SetModifiedTime(path, kSavedAt);
                                 },
                                 true},
                      ChangeCase{"ContentChangedButStateNotKeepsList",
                                 [](const TempDir&, const std::string& path) {
                                   WriteBytes(path, "bbb.com\r\n");
                                   SetModifiedTime(path, kSavedAt);
                                 },
                                 false}),
    [](const auto& info) { return info.param.name; });

// What the list file may be found as: `make` lays it out in `dir` and
// gives its path.
struct ShapeCase {
  std::string name;
  std::function<std::string(const TempDir& dir)> make;
  ListStatus status;
  bool held_by_rights = false;  // unreadable only while file rights hold
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

std::string ListIn(const TempDir& dir) { return dir.Path("nosurf.txt"); }

const ShapeCase kShapes[] = {
    {"Missing", ListIn, {}},
    {"Listed",
     [](const TempDir& dir) {
       WriteBytes(ListIn(dir), "bad.example\r\n");
       return ListIn(dir);
     },
     {}},
    {"NoReadRight",
     [](const TempDir& dir) {
       testing::WriteUnreadable(ListIn(dir), "bad.example\r\n");
       return ListIn(dir);
     },
     {ListProblem::kUnreadable, std::strerror(EACCES)},
     true},
    {"InADirectoryThatCannotBeSearched",
     [](const TempDir& dir) {
       std::filesystem::create_directory(dir.Path("locked"));
       WriteBytes(dir.Path("locked/nosurf.txt"), "bad.example\r\n");
       chmod(dir.Path("locked").c_str(), 0);
       return dir.Path("locked/nosurf.txt");
     },
     {ListProblem::kUnreadable, std::strerror(EACCES)},
     true},
    {"Directory",
     [](const TempDir& dir) {
       std::filesystem::create_directory(ListIn(dir));
       return ListIn(dir);
     },
     {ListProblem::kUnreadable, "it is a directory"}},
    // No writer ever comes: opened blocking, it would hold the check.
    {"Fifo",
     [](const TempDir& dir) {
       EXPECT_EQ(mkfifo(ListIn(dir).c_str(), 0600), 0);
       return ListIn(dir);
     },
     {ListProblem::kUnreadable, "it is a FIFO"}},
    // Read, it would never end.
    {"LinkToDevZero",
     [](const TempDir& dir) {
       std::filesystem::create_symlink("/dev/zero", ListIn(dir));
       return ListIn(dir);
     },
     {ListProblem::kUnreadable, "it is a character device"}},
};

class BlockListFileShape : public ::testing::TestWithParam<ShapeCase> {
 protected:
  void SetUp() override {
    if (GetParam().held_by_rights && !rights_.holding()) {
      GTEST_SKIP() << "root's power over file rights cannot be laid down";
    }
  }

  testing::FileRightsHold rights_;
};

// A list that cannot be read blocks everything, in the program and in each
// web process alike: what it says cannot be known. Only the program says
// so, once. A missing list blocks nothing.
TEST_P(BlockListFileShape, ListThatCannotBeReadBlocksEverything) {
  const ShapeCase& shape = GetParam();
  enum class Where { kInMemory, kProgram, kWebProcess };
  for (Where where : {Where::kInMemory, Where::kProgram, Where::kWebProcess}) {
    SCOPED_TRACE(static_cast<int>(where));
    TempDir dir;
    std::string path = shape.make(dir);
    std::string cache = dir.Path("cache");
    std::optional<BlockListFile> program;
    std::optional<BlockListFile> list;
    ::testing::internal::CaptureStderr();
    switch (where) {
      case Where::kInMemory:
        list.emplace(path);
        break;
      case Where::kProgram:
        list.emplace(path, cache, BlockListFile::Role::kWriter);
        break;
      case Where::kWebProcess:
        program.emplace(path, cache, BlockListFile::Role::kWriter);
        program->Update();
        list.emplace(path, cache, BlockListFile::Role::kReader);
        break;
    }
    bool unreadable = shape.status.problem != ListProblem::kNone;
    EXPECT_EQ(list->IsBlocked("http://bad.example/"),
              unreadable || shape.name == "Listed");
    EXPECT_EQ(list->IsBlocked("http://good.example/"), unreadable);
    EXPECT_EQ(list->Status(), shape.status);
    std::string said = ::testing::internal::GetCapturedStderr();
    if (unreadable && where != Where::kInMemory) {
      std::string line = "pipkin: " + path +
                         " cannot be read: " + shape.status.reason +
                         "; every address is blocked\n";
      EXPECT_EQ(said, line);
    } else {
      EXPECT_EQ(said, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlockListFileShape,
                         ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return info.param.name; });

// Given its read right back, or put in the place of what was no file, the
// list acts at the next check, the web process's as the program's.
TEST(BlockListFileTest, ListThatCanBeReadAgainActsAtTheNextCheck) {
  testing::FileRightsHold rights;
  if (!rights.holding()) GTEST_SKIP() << "root's power cannot be laid down";
  TempDir dir;
  std::string path = ListIn(dir);
  testing::WriteUnreadable(path, "bad.example\r\n");
  BlockListFile program(path, dir.Path("cache"), BlockListFile::Role::kWriter);
  BlockListFile web(path, dir.Path("cache"), BlockListFile::Role::kReader);
  for (BlockListFile* list : {&program, &web}) {
    EXPECT_TRUE(list->IsBlocked("http://good.example/"));
  }

  chmod(path.c_str(), 0644);
  for (BlockListFile* list : {&program, &web}) {
    EXPECT_FALSE(list->IsBlocked("http://good.example/"));
    EXPECT_TRUE(list->IsBlocked("http://bad.example/"));
    EXPECT_EQ(list->Status(), ListStatus{});
  }

  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  for (BlockListFile* list : {&program, &web}) {
    EXPECT_TRUE(list->IsBlocked("http://good.example/"));
  }
  std::filesystem::remove(path);
  WriteBytes(path, "other.example\r\n");
  for (BlockListFile* list : {&program, &web}) {
    EXPECT_FALSE(list->IsBlocked("http://good.example/"));
    EXPECT_TRUE(list->IsBlocked("http://other.example/"));
  }
}

// Told of the program's lists, a reader follows them and no longer the
// file: it changes lists when the program does, takes its verdict on the
// file, and compiles for itself only a list the program keeps in memory.
TEST(BlockListFileTest, ReaderToldOfTheProgramsListsFollowsThemAlone) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  std::string cache = dir.Path("cache");
  std::filesystem::create_directory(cache);
  WriteBytes(path, "bad.example\r\n");
  BlockListFile program(path, cache, BlockListFile::Role::kWriter);
  std::vector<ListAnnouncement> told;
  program.set_on_put_in_force(
      [&](const ListAnnouncement& list) { told.push_back(list); });
  EXPECT_EQ(program.Announcement(), std::nullopt);
  program.Update();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(program.Announcement(), told.back());
  EXPECT_EQ(told.back().state, StatListFile(path));
  EXPECT_TRUE(told.back().image);

  BlockListFile reader(path, cache, BlockListFile::Role::kReader);
  reader.Follow(told.back());
  EXPECT_TRUE(reader.IsBlocked("http://bad.example/"));
  EXPECT_FALSE(reader.IsBlocked("http://good.example/"));

  // Saved, and not in force yet: the reader neither waits for its image
  // nor compiles it, but goes on with the list in force.
  WriteBytes(path, "good.example\r\n");
  SetModifiedTime(path, kSavedAt);
  uint64_t generation = reader.Generation();
  EXPECT_TRUE(reader.IsBlocked("http://bad.example/"));
  EXPECT_FALSE(reader.IsBlocked("http://good.example/"));
  EXPECT_EQ(reader.Generation(), generation);

  program.Update();
  reader.Follow(told.back());
  EXPECT_FALSE(reader.IsBlocked("http://bad.example/"));
  EXPECT_TRUE(reader.IsBlocked("http://good.example/"));
  EXPECT_NE(reader.Generation(), generation);

  struct Word {
    const char* name;
    ListAnnouncement list;
    bool blocks_all;
    bool blocks_listed;
    bool maps_an_image;  // rather than compiling one of its own
  };
  ListFileState state = *StatListFile(path);
  const Word kWords[] = {
      {"missing", {std::nullopt, {}, false}, false, false, false},
      {"unreadable",
       {state, {ListProblem::kUnreadable, "Permission denied"}, false},
       true,
       true,
       false},
      {"over its budget",
       {state, {ListProblem::kOverBudget, "too long"}, true},
       true,
       true,
       false},
      // The program could not write its image: compiled here.
      {"kept in memory", {state, {}, false}, false, true, false},
      // Its image is gone already for a later version, whose image is
      // there: that one is mapped, ahead of its word.
      {"image gone",
       {ListFileState{state.device, 1, 2, 3}, {}, true},
       false,
       true,
       true},
  };
  for (const Word& word : kWords) {
    SCOPED_TRACE(word.name);
    reader.Follow(word.list);
    EXPECT_EQ(reader.IsBlocked("http://other.example/"), word.blocks_all);
    EXPECT_EQ(reader.IsBlocked("http://good.example/"), word.blocks_listed);
    EXPECT_EQ(reader.Status(), word.list.status);
    EXPECT_EQ(reader.Announcement()->image, word.maps_an_image);
  }
  // The word of that later version finds it in force already.
  uint64_t mapped = reader.Generation();
  reader.Follow(*program.Announcement());
  EXPECT_FALSE(reader.IsBlocked("http://bad.example/"));
  EXPECT_EQ(reader.Generation(), mapped);
}

// Runs the default main loop until `done` holds; false when a minute
// passed first.
bool RunMainLoopUntil(const std::function<bool()>& done) {
  bool timed_out = false;
  guint timer = g_timeout_add_seconds(
      60,
      +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return !timed_out;
}

// A few lines saved to a long list (blocks and exceptions removed and
// added, keywords too) are in force at the save, answered by a delta
// beside the image in force, while the list's whole compile is held on the
// worker; a reader follows the edit as it is announced. A second save
// meanwhile is an edit of the same image, and once the compile is let go
// its image of the last save takes the place of both.
TEST(BlockListFileTest, SmallEditOfALongListIsInForceBeforeItsCompileEnds) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  std::string cache = dir.Path("cache");
  std::filesystem::create_directory(cache);
  std::vector<std::string> lines;
  for (int i = 0; i < 200000; ++i) {
    std::string n = std::to_string(i);
    if (i % 10 == 0) {
      lines.push_back("site" + n + ".example/path");
    } else if (i % 10 == 1) {
      lines.push_back("@@site" + std::to_string(i - 1) +
                      ".example/path/open?v=" + n);
    } else if (i % 100 == 2) {
      lines.push_back("word" + n + "x");
    } else {
      lines.push_back("host" + n + ".example");
    }
  }
  ASSERT_TRUE(ReplaceAllLines(path, lines));
  BlockListFile program(path, cache, BlockListFile::Role::kWriter,
                        BlockListFile::Waiting::kRunningMainLoop,
                        CompileBudget::ForThisMachine(), SystemLists{});
  std::vector<ListAnnouncement> told;
  program.set_on_put_in_force(
      [&](const ListAnnouncement& list) { told.push_back(list); });
  program.Update();
  ASSERT_NE(program.ListInForce(), nullptr);
  ASSERT_EQ(program.ListInForce()->delta(), nullptr);
  // Its lines by what they name, made meanwhile: the edits below find the
  // lines they need by it.
  ASSERT_TRUE(RunMainLoopUntil([&] { return program.EditsIndexed(); }));

  std::mutex mutex;
  std::condition_variable released_signal;
  bool released = false;
  int compiles = 0;
  program.set_before_compile([&] {
    std::unique_lock lock(mutex);
    ++compiles;
    released_signal.wait_for(lock, std::chrono::seconds(60),
                             [&] { return released; });
  });
  auto held = [&] {
    std::lock_guard lock(mutex);
    return !released;
  };

  const std::string kAddresses[] = {
      "http://host3.example/",
      "http://www.host4.example/a",
      "http://site0.example/path/open",
      "http://site0.example/path/open?v=1",
      "http://site10.example/path/kids",
      "http://site10.example/path/",
      "http://x.org/word2x",
      "http://x.org/word102x",
      "http://x.org/newword",
      "http://host5.example/",
      "http://host6.example/",
      "http://other.example/",
  };
  BlockListFile reader(path, cache, BlockListFile::Role::kReader,
                       BlockListFile::Waiting::kBlocking,
                       CompileBudget::ForThisMachine(), SystemLists{});
  auto expect_answers_of = [&](const std::vector<std::string>& edited,
                               const char* when) {
    SCOPED_TRACE(when);
    BlockList whole(edited);
    reader.Follow(told.back());
    for (const std::string& address : kAddresses) {
      EXPECT_EQ(program.IsBlocked(address), whole.IsBlocked(address))
          << address;
      EXPECT_EQ(reader.IsBlocked(address), whole.IsBlocked(address))
          << address << " (reader)";
    }
  };

  // A block, an exception and a keyword removed; an exception and a
  // keyword added.
  std::vector<std::string> first = lines;
  first.erase(first.begin() + 1, first.begin() + 4);
  first.insert(first.begin() + 500, "@@site10.example/path/kids");
  first.push_back("newword");
  ASSERT_TRUE(ReplaceAllLines(path, first));
  program.Update();
  EXPECT_TRUE(held());
  EXPECT_TRUE(program.IsCurrent());
  ASSERT_NE(program.ListInForce()->delta(), nullptr);
  ASSERT_TRUE(told.back().edit.has_value());
  EXPECT_EQ(told.back().state, StatListFile(path));
  EXPECT_FALSE(program.IsBlocked("http://host3.example/"));
  EXPECT_TRUE(program.IsBlocked("http://site0.example/path/open"));
  EXPECT_FALSE(program.IsBlocked("http://site10.example/path/kids"));
  EXPECT_FALSE(program.IsBlocked("http://x.org/word2x"));
  EXPECT_TRUE(program.IsBlocked("http://x.org/newword"));
  expect_answers_of(first, "first save");
  ASSERT_NE(reader.ListInForce(), nullptr);
  EXPECT_NE(reader.ListInForce()->delta(), nullptr);
  // The connection gate's verdicts on hosts, as the whole list's.
  const std::string_view kHttps[] = {"https"};
  BlockList first_whole(first);
  HostVerdicts edited_verdicts(program.ListInForce());
  HostVerdicts whole_verdicts(&first_whole);
  for (const char* host : {"host3.example", "host6.example", "site0.example",
                           "site10.example", "other.example"}) {
    EXPECT_EQ(edited_verdicts.Of(host, 443, kHttps),
              whole_verdicts.Of(host, 443, kHttps))
        << host;
  }
  EXPECT_EQ(edited_verdicts.Of("host6.example", 443, kHttps),
            HostVerdict::kBlocked);

  // Saved again while the first is compiled: an edit of the same image.
  std::vector<std::string> second = first;
  second.erase(std::find(second.begin(), second.end(), "host5.example"));
  second.push_back("@@newword");
  ASSERT_TRUE(ReplaceAllLines(path, second));
  program.Update();
  EXPECT_TRUE(held());
  ASSERT_NE(program.ListInForce()->delta(), nullptr);
  EXPECT_EQ(told.back().edit->base, told.front().state);
  EXPECT_FALSE(program.IsBlocked("http://host5.example/"));
  EXPECT_FALSE(program.IsBlocked("http://x.org/newword"));
  expect_answers_of(second, "second save");

  {
    std::lock_guard lock(mutex);
    released = true;
  }
  released_signal.notify_all();
  ASSERT_TRUE(RunMainLoopUntil([&] { return !told.back().edit; }));
  EXPECT_EQ(told.back().state, StatListFile(path));
  EXPECT_EQ(program.ListInForce()->delta(), nullptr);
  EXPECT_GE(compiles, 1);
  expect_answers_of(second, "compiled");
  EXPECT_EQ(reader.ListInForce()->delta(), nullptr);

  // Too many lines changed for an edit: the save waits for its compile.
  std::vector<std::string> rewritten(second.begin(), second.begin() + 1000);
  for (int i = 0; i < 5000; ++i) {
    rewritten.push_back("new" + std::to_string(i) + ".example");
  }
  ASSERT_TRUE(ReplaceAllLines(path, rewritten));
  program.Update();
  EXPECT_TRUE(program.IsCurrent());
  EXPECT_EQ(program.ListInForce()->delta(), nullptr);
  EXPECT_FALSE(told.back().edit.has_value());
  EXPECT_TRUE(program.IsBlocked("http://new4999.example/"));
}

}  // namespace
}  // namespace pipkin
