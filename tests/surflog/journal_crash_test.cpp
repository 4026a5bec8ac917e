// The journal of a browser that is killed, or whose disk is full or
// read-only: each runs in a process of its own (journal_child.cpp).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "surflog/journal_dump.h"
#include "surflog/journal_store.h"
#include "timecontrol/clock.h"

namespace pipkin {
namespace {

using testing::CommandRun;
using testing::DumpJournal;
using testing::JournalDump;
using testing::RunCommand;
using testing::TempDir;

constexpr int kSkip = 77;
const int64_t kBase = UnixSeconds({2026, 12, 21, 10, 15, 0});

// Starts the child that writes run `run` to `path`, waits until it says
// it has written, and kills it.
void RunAndKill(const std::string& path, int run) {
  std::string run_text = std::to_string(run);
  const char* argv[] = {PIPKIN_JOURNAL_CHILD, "killed", path.c_str(),
                        run_text.c_str(), nullptr};
  GPid pid = 0;
  int out = -1;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_async_with_pipes(
      nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
      nullptr, nullptr, &pid, nullptr, &out, nullptr, &error))
      << error->message;
  std::string said;
  pollfd ready{out, POLLIN, 0};
  while (said.find('\n') == std::string::npos && poll(&ready, 1, 30000) == 1) {
    char buffer[64];
    ssize_t n = read(out, buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out);
  g_spawn_close_pid(pid);
  ASSERT_EQ(said, "written\n");
  ASSERT_TRUE(WIFSIGNALED(status));
}

// Three runs killed one after the other, each after three visits and a
// minute's sign of life: every visit is there, the last of each run up to
// that sign, closed by the start that followed.
TEST(JournalCrashTest, EveryVisitBeforeAKillIsKeptWithItsDuration) {
  TempDir dir;
  std::string path = dir.Path("activity.sqlite");
  for (int run = 0; run < 3; ++run) RunAndKill(path, run);
  JournalDump killed = DumpJournal(path, kBase);
  ASSERT_EQ(killed.error, "");
  ASSERT_EQ(killed.runs.size(), 3u);
  EXPECT_EQ(killed.runs[0], "+0..+140 recovered");
  EXPECT_EQ(killed.runs[1], "+1000..+1140 recovered");
  // Nothing has started since the last kill.
  EXPECT_EQ(killed.runs[2], "+2000..open open");

  JournalStore next({path, nullptr});
  ASSERT_EQ(next.Open(), "");
  JournalDump dump = DumpJournal(path, kBase);
  std::vector<std::string> expected;
  for (int run = 0; run < 3; ++run) {
    auto at = [&](int seconds) {
      return "+" + std::to_string(run * 1000 + seconds);
    };
    std::string n = std::to_string(run);
    expected.push_back(at(0) + ".." + at(40) + " http://a.test/" + n +
                       " a.test 'a' replaced");
    expected.push_back(at(40) + ".." + at(80) + " http://b.test/" + n +
                       " b.test 'b' replaced");
    expected.push_back(at(80) + ".." + at(140) + " http://c.test/" + n +
                       " c.test 'c' recovered");
  }
  EXPECT_EQ(dump.visits, expected);
  EXPECT_EQ(dump.runs.back(), "+2000..+2140 recovered");
}

// Runs `mode` of the child on a directory of its own; skips where the
// child cannot make the disk so.
CommandRun RunChild(const std::vector<std::string>& arguments, TempDir& dir) {
  std::vector<std::string> argv = {PIPKIN_JOURNAL_CHILD};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.begin() + 2, dir.Path("disk"));
  std::filesystem::create_directory(dir.Path("disk"));
  return RunCommand(argv, {});
}

TEST(JournalCrashTest, AFullDiskIsSaidAndStopsNothing) {
  TempDir dir;
  CommandRun run = RunChild({"full"}, dir);
  if (run.exit_status == kSkip) {
    GTEST_SKIP() << "no small file system or file size limit can be had here";
  }
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("recorded after: yes\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("problem: database or disk is full\n"),
            std::string::npos)
      << run.out;
  // What was written before the disk filled is still there.
  EXPECT_EQ(run.out.find("visits: 0 "), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("pipkin: the activity journal "), std::string::npos)
      << run.err;
}

TEST(JournalCrashTest, AReadOnlyDirectoryIsSaidAndStopsNothing) {
  struct Case {
    const char* journal;
    const char* contents;
  };
  for (const Case& c :
       {Case{"missing", "unreadable: unable to open database file\n"},
        // The parent can still read what it holds.
        Case{"existing", "visits: 1 runs: 1\n"}}) {
    SCOPED_TRACE(c.journal);
    TempDir dir;
    CommandRun run = RunChild({"read-only", c.journal}, dir);
    if (run.exit_status == kSkip) {
      GTEST_SKIP() << "no read-only file system can be had here";
    }
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // A read-only file system where one can be mounted, else a directory
    // without the right to write.
    std::string problem = run.out.substr(0, run.out.find('\n') + 1);
    EXPECT_TRUE(problem == "problem: Read-only file system\n" ||
                problem == "problem: Permission denied\n")
        << problem;
    EXPECT_EQ(run.out.substr(problem.size()), c.contents);
    EXPECT_NE(run.err.find("pipkin: the activity journal "), std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace pipkin
