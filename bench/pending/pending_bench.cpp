// A navigation left pending: the CPU time and the wakeups of a browser's
// whole process tree (UI, web and network processes, sandbox helpers) while
// a server on 127.0.0.1 holds the request of the page it navigates to, for
// Pipkin and for the bare reference browser, alternating, in one run.
//
// Both load a copy of Pipkin's home page with one line added: at its load
// event it navigates to this program's server, which never answers. Once
// the request has arrived and the tree has settled, its threads' run time
// (schedstat) and context switches are taken over a window of seconds.
//
// Pipkin's speakers change pictures every 200 ms for as long as a page
// loads; a third subject, the reference browser with two such speakers
// below its view, is the floor of that animation.
//
// Usage: pending_bench APP_DIR REFERENCE_BROWSER [--runs N] [--seconds N]
//                      [--threads 1]
// --threads 1 also prints, for Pipkin's last run, where its time went, by
// process and thread name.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_tree.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"

namespace fs = std::filesystem;
using pipkin::bench::LoopbackServer;
using pipkin::bench::Median;

namespace {

std::string FirstLine(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// What one thread has used so far.
struct ThreadUse {
  std::string where;  // "process/thread"
  double run_ns = 0;
  long switches = 0;  // voluntary and not: each is a wakeup or a preemption
};

// Every thread of the tree, by its id.
std::map<pid_t, ThreadUse> TreeUse(pid_t root) {
  std::map<pid_t, ThreadUse> use;
  for (pid_t pid : pipkin::bench::ProcessTree(root)) {
    fs::path process = "/proc/" + std::to_string(pid);
    std::string process_name = FirstLine(process / "comm");
    std::error_code error;
    for (const auto& task : fs::directory_iterator(process / "task", error)) {
      ThreadUse thread;
      thread.where = process_name + "/" + FirstLine(task.path() / "comm");
      std::istringstream(FirstLine(task.path() / "schedstat")) >> thread.run_ns;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) {
          thread.switches += std::stol(line.substr(line.find(':') + 1));
        }
      }
      use[std::stoi(task.path().filename())] = thread;
    }
  }
  return use;
}

struct Window {
  double cpu_percent = 0;  // of one core
  double wakeups_per_second = 0;
  std::map<std::string, std::pair<double, long>> by_thread;  // ms, switches
};

// What the tree used between the two looks, `seconds` apart. A thread that
// began meanwhile counts whole; one that ended is lost to both subjects
// alike.
Window Between(const std::map<pid_t, ThreadUse>& before,
               const std::map<pid_t, ThreadUse>& after, double seconds) {
  Window window;
  double run_ns = 0;
  long switches = 0;
  for (const auto& [tid, now] : after) {
    auto then = before.find(tid);
    double ns = now.run_ns - (then == before.end() ? 0 : then->second.run_ns);
    long count =
        now.switches - (then == before.end() ? 0 : then->second.switches);
    run_ns += ns;
    switches += count;
    auto& entry = window.by_thread[now.where];
    entry.first += ns / 1e6;
    entry.second += count;
  }
  window.cpu_percent = run_ns / 1e9 / seconds * 100;
  window.wakeups_per_second = switches / seconds;
  return window;
}

std::optional<Window> RunOnce(const std::vector<std::string>& command,
                              const fs::path& home, LoopbackServer& server,
                              int seconds) {
  server.Reset();
  fs::create_directories(home);
  pid_t pid = pipkin::bench::Spawn(
      command, "", "", "/dev/null",
      {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
       "XDG_DATA_HOME=" + (home / "data").string(),
       "XDG_CACHE_HOME=" + (home / "cache").string(),
       "XDG_STATE_HOME=" + (home / "state").string()},
      true);
  std::optional<Window> window;
  std::optional<LoopbackServer::Request> held =
      server.Take("/held", std::chrono::seconds(60));
  if (held) {
    // What the start and the load began is done, and each browser's own
    // watch of a slow load has had its time.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::map<pid_t, ThreadUse> before = TreeUse(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    window = Between(before, TreeUse(pid), seconds);
  }
  pipkin::bench::EndProcessTree(pid);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s APP_DIR REFERENCE_BROWSER [--runs N] "
                 "[--seconds N] [--threads 1]\n",
                 argv[0]);
    return 2;
  }
  fs::path app_source = argv[1];
  std::string reference = fs::absolute(argv[2]);
  // The options follow the two operands.
  int runs = pipkin::bench::NumberOption(argc - 1, argv + 1, "--runs", 5);
  int seconds =
      pipkin::bench::NumberOption(argc - 1, argv + 1, "--seconds", 10);
  bool threads =
      pipkin::bench::NumberOption(argc - 1, argv + 1, "--threads", 0);

  fs::path work = pipkin::bench::MakeScratchDirectory("pipkin-pending-");
  if (work.empty()) return 1;
  fs::copy(app_source, work / "app", fs::copy_options::recursive);
  LoopbackServer server;
  {
    std::ofstream page(work / "app/html/intro.htm", std::ios::app);
    page << "<script>addEventListener('load', () => { location.href = '"
         << server.Origin() << "/held'; });</script>\n";
  }
  std::string page_uri = "file://" + (work / "app/html/intro.htm").string();

  struct Subject {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> cpu = {};
    std::vector<double> wakeups = {};
    Window last = {};
  };
  Subject subjects[] = {
      {"pipkin", {(work / "app/pipkin").string()}},
      {"reference", {reference, page_uri}},
      {"+speakers",
       {reference, page_uri, (work / "app/images/speaker-rest.png").string(),
        (work / "app/images/speaker-alternate.png").string()}},
  };
  for (int run = 0; run < runs; ++run) {
    for (Subject& subject : subjects) {
      std::optional<Window> window =
          RunOnce(subject.command, work / "home", server, seconds);
      if (!window) {
        std::fprintf(stderr, "%s: no request within 60 s\n", subject.name);
        fs::remove_all(work);
        return 1;
      }
      subject.cpu.push_back(window->cpu_percent);
      subject.wakeups.push_back(window->wakeups_per_second);
      subject.last = *window;
    }
  }
  fs::remove_all(work);

  std::printf(
      "a navigation pending for %d s, %d runs each, medians (whole tree)\n",
      seconds, runs);
  std::printf("%-10s %16s %14s\n", "", "CPU (% of one)", "wakeups/s");
  for (const Subject& subject : subjects) {
    std::printf("%-10s %16.2f %14.1f\n", subject.name, Median(subject.cpu),
                Median(subject.wakeups));
  }
  std::printf("ratio pipkin/reference: CPU %.2f, wakeups %.2f (target 1.20)\n",
              Median(subjects[0].cpu) / Median(subjects[1].cpu),
              Median(subjects[0].wakeups) / Median(subjects[1].wakeups));
  std::printf(
      "ratio pipkin/reference with the speakers' animation: CPU %.2f, "
      "wakeups %.2f\n",
      Median(subjects[0].cpu) / Median(subjects[2].cpu),
      Median(subjects[0].wakeups) / Median(subjects[2].wakeups));
  if (threads) {
    for (const Subject& subject : subjects) {
      std::printf("\n%s, its last run, by thread (ms, switches):\n",
                  subject.name);
      std::vector<std::pair<std::string, std::pair<double, long>>> rows(
          subject.last.by_thread.begin(), subject.last.by_thread.end());
      std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.first > b.second.first;
      });
      for (const auto& [where, use] : rows) {
        if (use.first < 0.5 && use.second == 0) continue;
        std::printf("  %-40s %9.1f %7ld\n", where.c_str(), use.first,
                    use.second);
      }
    }
  }
  return 0;
}
