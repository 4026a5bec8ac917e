/*
 * Runs the pipkin-blocklist program as a child process and checks its output, error text and exit
 * status. Given a list, it answers each address line from its input with blocked or allowed; with
 * --summary it sorts the list's own lines by kind. The tests write a list into a temporary
 * directory, start the tool through RunTool and compare the text it prints. RunTool moves the
 * cache into a temporary directory as well, and the cache test passes one directory to several
 * runs so that they share it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::CommandRun;
using testing::TempDir;
using testing::WriteBytes;

// Each run keeps its compiled lists in `cache_home`, never in the user's.
CommandRun RunTool(const std::vector<std::string>& args,
                   const std::string& input, const std::string& cache_home) {
  std::vector<std::string> argv = {PIPKIN_BLOCKLIST_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::CommandSetup setup;
  setup.input = input;
  setup.environment = {{"XDG_CACHE_HOME", cache_home}};
  return testing::RunCommand(argv, setup);
}

// Each call gets an empty cache of its own, which lasts until the run has ended, so no compiled
// list carries over from an earlier call.
CommandRun RunTool(const std::vector<std::string>& args,
                   const std::string& input) {
  TempDir cache_home;
  return RunTool(args, input, cache_home.path().string());
}

// The images of compiled lists in the cache, by name and inode.
std::vector<std::pair<std::string, ino_t>> CachedImages(
    const std::filesystem::path& directory) {
  std::vector<std::pair<std::string, ino_t>> images;
  // With an error_code a missing directory gives an empty result instead of an exception.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(directory, error)) {
    struct stat info;
    if (stat(entry.path().c_str(), &info) == 0) {
      // The inode tells a file left alone from one put in its place under the same name.
      images.emplace_back(entry.path().filename().string(), info.st_ino);
    }
  }
  return images;
}

TEST(BlockListToolTest, AnswersEveryLineInOrder) {
  TempDir dir;
  std::string list = dir.Path("nosurf.txt");
  WriteBytes(list, "bad.com\r\n@@kids.bad.com\r\ngames\r\n\r\n");

  // The input ends its lines in LF, in CR LF and in nothing, and has an empty line. Each gets one
  // answer without the CR, the empty one too, so answers can be matched to lines by position.
  CommandRun run = RunTool({list},
                           "http://bad.com/\n"
                           "http://good.org/\r\n"
                           "http://kids.bad.com/x\n"
                           "\n"
                           "http://good.org/Games");

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            "blocked\thttp://bad.com/\n"
            "allowed\thttp://good.org/\n"
            "allowed\thttp://kids.bad.com/x\n"
            "allowed\t\n"
            "blocked\thttp://good.org/Games\n");
  EXPECT_EQ(run.err, "");
}

// A list tried twice is compiled once, into the cache the browser uses; a
// changed list gets a new image in place of the old one.
TEST(BlockListToolTest, KeepsTheCompiledListForTheNextRun) {
  TempDir dir;
  TempDir cache_home;
  std::string list = dir.Path("nosurf.txt");
  WriteBytes(list, "bad.com\r\n");
  const std::string kInput = "http://bad.com/\nhttp://good.org/\n";
  const std::string kAnswers =
      "blocked\thttp://bad.com/\nallowed\thttp://good.org/\n";
  std::filesystem::path cache = cache_home.path() / "pipkin";

  CommandRun first = RunTool({list}, kInput, cache_home.path().string());
  auto after_first = CachedImages(cache);
  CommandRun second = RunTool({list}, kInput, cache_home.path().string());

  EXPECT_EQ(first.out, kAnswers);
  EXPECT_EQ(second.out, kAnswers);
  // Without this count, two empty lists would pass as an unchanged cache.
  ASSERT_EQ(after_first.size(), 1u);
  EXPECT_EQ(CachedImages(cache), after_first);

  // The new list blocks the other host, so an answer from the old image would get both lines
  // wrong.
  WriteBytes(list, "good.org\r\n");
  CommandRun changed = RunTool({list}, kInput, cache_home.path().string());
  EXPECT_EQ(changed.out,
            "allowed\thttp://bad.com/\nblocked\thttp://good.org/\n");
  auto after_change = CachedImages(cache);
  ASSERT_EQ(after_change.size(), 1u);
  EXPECT_NE(after_change, after_first);
}

TEST(BlockListToolTest, SummaryCountsEachKindWithItsFirstLines) {
  TempDir dir;
  std::string list = dir.Path("nosurf.txt");
  // The line with two hosts counts once, so lines are counted and not hosts. Seven are host lines,
  // of which the summary shows the first five; sixth.example and seventh.example are only counted.
  // @@games is an exception and not a keyword, and the empty line and the one of blanks are given
  // as a number alone.
  WriteBytes(list,
             "example.com\r\n"
             "0.0.0.0 ads.example tracker.example\r\n"
             "||cdn.example^\r\n"
             "shop.example/toys/\r\n"
             "https://.exact.example/?q=1\r\n"
             "@@kids.example.com\r\n"
             "@@games\r\n"
             "games\r\n"
             "VIDÉO\r\n"
             "! adblock comment\r\n"
             "# hosts comment\r\n"
             "example.org##.banner\r\n"
             "||ads.example^$image\r\n"
             "\r\n"
             "   \r\n"
             "fourth.example\r\n"
             "fifth.example\r\n"
             "sixth.example\r\n"
             "seventh.example\r\n");

  CommandRun run = RunTool({"--summary", list}, "");

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "hosts: 7\n"
            "  example.com\n"
            "  0.0.0.0 ads.example tracker.example\n"
            "  ||cdn.example^\n"
            "  fourth.example\n"
            "  fifth.example\n"
            "patterns: 2\n"
            "  shop.example/toys/\n"
            "  https://.exact.example/?q=1\n"
            "exceptions: 2\n"
            "  @@kids.example.com\n"
            "  @@games\n"
            "keywords: 2\n"
            "  games\n"
            "  VIDÉO\n"
            "left out: 4\n"
            "  ! adblock comment\n"
            "  # hosts comment\n"
            "  example.org##.banner\n"
            "  ||ads.example^$image\n"
            "empty lines: 2\n");
}

// A pasted document reads as keywords, and a line of megabytes is shown
// cut, whole characters only.
TEST(BlockListToolTest, SummaryShowsAPastedDocumentAsKeywords) {
  TempDir dir;
  std::string list = dir.Path("nosurf.txt");
  // The 71 letters put the two bytes of é at 72 and 73, so a cut at 72 bytes would split it and
  // the text shown stops at 71. The length given is that of the whole line: 71 + 2 + 1000000 =
  // 1000073.
  std::string long_line(71, 'a');
  long_line += "\xC3\xA9";  // "é" across the cut
  long_line += std::string(1000000, 'b');
  WriteBytes(list,
             "%PDF-1.4 stream\r\nendobj xref trailer\r\n" + long_line + "\r\n");

  CommandRun run = RunTool({"--summary", list}, "");

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("hosts: 0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("keywords: 3\n"
                         "  %PDF-1.4 stream\n"
                         "  endobj xref trailer\n"
                         "  " +
                         std::string(71, 'a') + "... (1000073 bytes)\n"),
            std::string::npos)
      << run.out;
}

struct BadListCase {
  std::string name;
  std::vector<std::string> args;  // "@" stands for the test's directory
};

void PrintTo(const BadListCase& c, std::ostream* out) { *out << c.name; }

class BlockListToolBadList : public ::testing::TestWithParam<BadListCase> {};

TEST_P(BlockListToolBadList, OneLineErrorAndStatus2) {
  TempDir dir;
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg.starts_with("@")) arg = dir.path().string() + arg.substr(1);
  }

  CommandRun run = RunTool(args, "http://bad.com/\n");

  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.back(), '\n');
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // The error names the last argument: the path, or --summary when no list follows it. With no
  // arguments there is nothing to look for.
  if (!args.empty()) {
    EXPECT_NE(run.err.find(args.back()), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BlockListToolBadList,
    ::testing::Values(BadListCase{"MissingFile", {"@/nosurf.txt"}},
                      BadListCase{"Directory", {"@"}},
                      BadListCase{"NoListGiven", {}},
                      BadListCase{"SummaryOfMissingFile",
                                  {"--summary", "@/nosurf.txt"}},
                      BadListCase{"SummaryOfNoList", {"--summary"}}),
    [](const auto& info) { return info.param.name; });

// A FIFO or a device given as the list is named, not waited on or read.
TEST(BlockListToolTest, ListThatIsNoFileIsNamedAndNotRead) {
  TempDir dir;
  std::string fifo = dir.Path("fifo");
  // Opening a FIFO for reading waits for a writer, and none comes here, so a tool that simply
  // opened it would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = dir.Path("zero");
  // Reading /dev/zero never reaches an end. The link is followed to tell the kind, while the
  // message names the link's own path.
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const auto& [path, kind] :
       {std::pair{fifo, "it is a FIFO"},
        std::pair{zero, "it is a character device"}}) {
    for (bool summary : {false, true}) {
      std::vector<std::string> args = {path};
      if (summary) args.insert(args.begin(), "--summary");
      CommandRun run = RunTool(args, "http://bad.com/\n");
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(run.err,
                "pipkin-blocklist: cannot read " + path + ": " + kind + "\n");
    }
  }
}

// A list of 28 MB of long made-up words, each a keyword that takes the
// compile some twenty times its size: the summary says that Pipkin cannot
// use it, and every address is answered as Pipkin would, blocked.
TEST(BlockListToolTest, ListPastItsBudgetIsNamed) {
  TempDir dir;
  std::string list = dir.Path("nosurf.txt");
  {
    std::mt19937 random(5);
    // The block closes the stream, so all of the list is written out before the tool reads it.
    std::ofstream out(list, std::ios::binary);
    std::string line(200, 'a');
    line += "\r\n";
    // Each line is 200 letters and CR LF, 202 bytes, which makes 145347 lines. The inner loop
    // leaves the last two bytes alone.
    for (int i = 0; i < 28 * 1024 * 1024 / 202; ++i) {
      for (size_t c = 0; c < 200; ++c) line[c] = 'a' + random() % 26;
      out << line;
    }
  }
  std::string problem = list +
                        " cannot be used: compiling it would take more than "
                        "the ";
  std::string end =
      " of memory a block list may take; Pipkin blocks every "
      "address\n";

  CommandRun summary = RunTool({"--summary", list}, "");
  // The summary itself succeeds, so the status is 0 although the list cannot be used.
  EXPECT_EQ(summary.exit_status, 0);
  size_t at = summary.out.find("\nproblem: " + problem);
  ASSERT_NE(at, std::string::npos) << summary.out;
  EXPECT_TRUE(summary.out.ends_with(end)) << summary.out.substr(at);

  CommandRun checked = RunTool({list}, "http://good.org/\n");
  // good.org is not in the list: it is blocked because the list is unusable. The reason goes to
  // the error stream and the answers stay alone on the output.
  EXPECT_EQ(checked.out, "blocked\thttp://good.org/\n");
  EXPECT_TRUE(checked.err.starts_with("pipkin-blocklist: " + problem))
      << checked.err;
}

}  // namespace
}  // namespace pipkin
