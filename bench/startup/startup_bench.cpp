// Start-up benchmark: the time from starting a browser to its home page's
// load event, and the memory of its whole process tree (UI, web and network
// processes, sandbox helpers) once loaded, for Pipkin and for the bare
// reference browser, alternating, in one run.
//
// The page is Pipkin's own home page with one line added: at its load event
// it asks this program's beacon server for an image, which is the moment
// measured. Both browsers load that same file.
//
// Usage: startup_bench APP_DIR REFERENCE_BROWSER [RUNS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process_tree.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"

namespace fs = std::filesystem;
using pipkin::bench::Clock;
using pipkin::bench::MakeScratchDirectory;
using pipkin::bench::Median;
using pipkin::bench::ProcessTree;
using pipkin::bench::SecondsSince;
using pipkin::bench::TreePssMegabytes;

namespace {

int OpenBeacon(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0) {
    perror("beacon");
    std::exit(1);
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

// Waits for the page's request; answers it so the page is not left waiting.
bool WaitForBeacon(int listener, std::chrono::seconds timeout) {
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>(timeout.count() * 1000)) != 1) {
    return false;
  }
  int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  char buffer[4096];
  (void)!read(connection, buffer, sizeof buffer);
  const char reply[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  (void)!write(connection, reply, sizeof reply - 1);
  close(connection);
  return true;
}

struct Sample {
  double seconds;
  double megabytes;
  size_t processes;
};

std::optional<Sample> RunOnce(const std::vector<std::string>& command,
                              const fs::path& home, int beacon) {
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& word : command) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::optional<Sample> sample;
  if (WaitForBeacon(beacon, std::chrono::seconds(60))) {
    double seconds = SecondsSince(start);
    // Let the processes finish what the load began before weighing them.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<pid_t> tree = ProcessTree(pid);
    sample = Sample{seconds, TreePssMegabytes(tree), tree.size()};
  }
  pipkin::bench::EndProcessTree(pid);
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s APP_DIR REFERENCE_BROWSER [RUNS]\n",
                 argv[0]);
    return 2;
  }
  fs::path app_source = argv[1];
  std::string reference = fs::absolute(argv[2]);
  int runs = argc > 3 ? std::atoi(argv[3]) : 7;

  fs::path work = MakeScratchDirectory("pipkin-startup-");
  if (work.empty()) return 1;
  fs::copy(app_source, work / "app", fs::copy_options::recursive);
  int port = 0;
  int beacon = OpenBeacon(&port);
  {
    std::ofstream page(work / "app/html/intro.htm", std::ios::app);
    page << "<script>addEventListener('load', () => { new Image().src = "
            "'http://127.0.0.1:"
         << port << "/loaded?' + Date.now(); });</script>\n";
  }
  std::string page_uri = "file://" + (work / "app/html/intro.htm").string();

  struct Subject {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> seconds;
    std::vector<double> megabytes;
    size_t processes = 0;
  };
  Subject subjects[] = {
      {"pipkin", {(work / "app/pipkin").string()}, {}, {}},
      {"reference", {reference, page_uri}, {}, {}},
  };

  // One run of each first, unmeasured, so both find the disk cache warm.
  for (Subject& subject : subjects)
    RunOnce(subject.command, work / "home", beacon);
  for (int run = 0; run < runs; ++run) {
    for (Subject& subject : subjects) {
      std::optional<Sample> sample =
          RunOnce(subject.command, work / "home", beacon);
      if (!sample) {
        std::fprintf(stderr, "%s: no load event within 60 s\n", subject.name);
        return 1;
      }
      subject.seconds.push_back(sample->seconds);
      subject.megabytes.push_back(sample->megabytes);
      subject.processes = sample->processes;
    }
  }
  fs::remove_all(work);

  std::printf("startup benchmark, %d runs each, medians\n", runs);
  std::printf("%-10s %14s %16s %10s\n", "", "to load (s)", "tree PSS (MB)",
              "processes");
  for (const Subject& subject : subjects) {
    std::printf("%-10s %14.3f %16.1f %10zu\n", subject.name,
                Median(subject.seconds), Median(subject.megabytes),
                subject.processes);
  }
  double time_ratio = Median(subjects[0].seconds) / Median(subjects[1].seconds);
  double memory_ratio =
      Median(subjects[0].megabytes) / Median(subjects[1].megabytes);
  std::printf("ratio pipkin/reference: time %.3f, memory %.3f (target 1.10)\n",
              time_ratio, memory_ratio);
  return 0;
}
