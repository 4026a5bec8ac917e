// A browser's journal in a process of its own, for the tests that kill it
// or give it a disk it cannot write:
//
//   journal_test_child killed PATH RUN
//     writes run RUN (three visits, the last still going at a minute's
//     sign of life), prints "written" and waits to be killed;
//   journal_test_child full DIR
//     mounts a small file system at DIR and fills it with visits;
//   journal_test_child read-only DIR (missing|existing)
//     mounts a file system at DIR, with a journal on it or not, makes it
//     read-only and records a run there.
//
// The file systems are mounted in a mount namespace of the process's own,
// which needs root; without it, the disk is made full with a file size
// limit and read-only with the directory's permissions. Exit 77: neither
// can be done here. Each prints what the journal said ("problem: ...") and
// what the file holds.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/fake_clock.h"
#include "surflog/activity_journal.h"
#include "surflog/journal_reader.h"

namespace pipkin {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

constexpr LocalDateTime kStart{2026, 12, 21, 10, 15, 0};
constexpr int kSkip = 77;

int Killed(const std::string& path, int run) {
  FakeClock clock(kStart);
  clock.Advance(run * 1000);
  ActivityJournal journal({path, nullptr}, clock);
  journal.StartRun();
  for (const char* page : {"a", "b", "c"}) {
    journal.PageCommitted(
        "http://" + std::string(page) + ".test/" + std::to_string(run), false);
    journal.PageTitleChanged(page);
    clock.Advance(40);
  }
  clock.Advance(20);
  journal.NoteStillRunning();
  if (!journal.Flush(30s)) return 1;
  std::printf("written\n");
  std::fflush(stdout);
  for (;;) pause();
}

// A file system of `kilobytes` at `dir`, private to this process.
bool MountPrivately(const std::string& dir, int kilobytes) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return false;
  }
  std::string options = "size=" + std::to_string(kilobytes) + "k";
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void PrintProblem(const ActivityJournal& journal) {
  std::printf("problem: %s\n", journal.problem().value_or("none").c_str());
}

// What the parent would read of the day.
void PrintContents(const std::string& path) {
  std::string error;
  std::unique_ptr<JournalReader> reader = JournalReader::Open(path, &error);
  if (!reader) {
    std::printf("unreadable: %s\n", error.c_str());
    return;
  }
  LocalDate day{kStart.year, kStart.month, kStart.day};
  int64_t now = UnixSeconds(kStart) + 24 * 3600;
  size_t visits = 0;
  for (const HostVisits& host : reader->VisitsByHost(day, now)) {
    visits += host.visits.size();
  }
  std::printf("visits: %zu runs: %zu\n", visits, reader->Runs(day, now).size());
}

int Full(const std::string& dir) {
  if (!MountPrivately(dir, 192)) {
    if (geteuid() == 0) return kSkip;
    // Beyond the limit a write fails as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{192 * 1024, 192 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kSkip;
  }
  std::string path = dir + "/activity.sqlite";
  FakeClock clock(kStart);
  ActivityJournal journal({path, nullptr}, clock);
  journal.StartRun();
  std::string long_path(1500, 'p');
  int visits = 0;
  auto started = std::chrono::steady_clock::now();
  while (!journal.problem() && visits < 20000) {
    clock.Advance(61);
    journal.PageCommitted(
        "http://site" + std::to_string(visits) + ".test/" + long_path, false);
    ++visits;
    if (visits % 20 == 0 && !journal.Flush(30s)) return 1;
  }
  // The browser goes on as before: recording never waits.
  for (int i = 0; i < 100; ++i) {
    journal.PageCommitted("http://after.test/" + std::to_string(i), false);
  }
  std::printf("recorded after: %s\n", journal.Flush(30s) ? "yes" : "no");
  std::printf("visits tried: %d in %lld ms\n", visits,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count()));
  PrintProblem(journal);
  PrintContents(path);
  return 0;
}

int ReadOnly(const std::string& dir, bool existing) {
  bool mounted = MountPrivately(dir, 4096);
  if (!mounted && geteuid() == 0) return kSkip;
  std::string path = dir + "/activity.sqlite";
  if (existing) {
    FakeClock clock(kStart);
    ActivityJournal journal({path, nullptr}, clock);
    journal.StartRun();
    journal.PageCommitted("http://before.test/", false);
    journal.EndRun();
  }
  if (mounted) {
    if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) !=
        0) {
      return kSkip;
    }
  } else if (chmod(dir.c_str(), 0500) != 0) {
    return kSkip;
  }
  FakeClock clock(kStart);
  ActivityJournal journal({path, nullptr}, clock);
  journal.StartRun();
  journal.PageCommitted("http://during.test/", false);
  journal.PageTitleChanged("During");
  journal.NavigationRefused("http://bad.test/", RefusalReason::kBlockList);
  journal.EndRun();
  PrintProblem(journal);
  PrintContents(path);
  return 0;
}

}  // namespace
}  // namespace pipkin

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "killed" && argc == 4) {
    return pipkin::Killed(argv[2], std::atoi(argv[3]));
  }
  if (mode == "full" && argc == 3) return pipkin::Full(argv[2]);
  if (mode == "read-only" && argc == 4) {
    return pipkin::ReadOnly(argv[2], std::strcmp(argv[3], "existing") == 0);
  }
  std::fprintf(stderr, "usage: journal_test_child killed|full|read-only ...\n");
  return 2;
}
