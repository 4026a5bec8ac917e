// Block lists of the size parents paste, seen from outside the program:
// - the start to the home page's load event and the PSS of the whole
//   process tree once loaded, with an empty list, a 1,000,000-entry and a
//   4,650,000-entry list, each cold (an empty cache directory) and warm (a
//   second start with the same cache);
// - the first navigation after the parent saves a changed list: the list
//   file is replaced the way the Addresses tab replaces it (one item of the
//   whole text, by TextLineFile), and the time is taken from the start of
//   the save to the arrival of the next navigation's request at a server on
//   127.0.0.1, so every check on the way is in it;
// - pipkin-blocklist beside squidGuard with its Berkeley DB built from the
//   same domains, end to end on the same 200,000 addresses.
//
// Each start runs the real program, a copy of APP_DIR with its own list,
// with HOME and the XDG directories in a fresh temporary directory. The
// home page gets a script: at its load event it asks the benchmark's server
// for a beacon, then for a page that the server holds back until the
// benchmark lets the browser go on; each page served goes on the same way.
//
// Usage: lists_bench APP_DIR [--runs N] [--tool-runs N] [--addresses N]
//                    [--sizes N,N...] [--squidguard PATH]
// The lists are generated (the same every run) in a temporary directory
// that is removed at the end.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/text_line_file.h"
#include "support/child_process.h"
#include "support/host_names.h"
#include "support/loopback_server.h"
#include "support/process_tree.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"
#include "support/tiny_gif.h"

namespace fs = std::filesystem;
using pipkin::bench::Clock;
using pipkin::bench::HostNames;
using pipkin::bench::kNotMeasured;
using pipkin::bench::LoopbackServer;
using pipkin::bench::MakeScratchDirectory;
using pipkin::bench::Median;
using pipkin::bench::ProcessRun;
using pipkin::bench::ReadFile;
using pipkin::bench::SecondsSince;
using pipkin::bench::Spawn;
using pipkin::bench::TinyGif;
using pipkin::bench::WaitForRun;
using pipkin::bench::WriteFile;
using Request = pipkin::bench::LoopbackServer::Request;

namespace {

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// One list of `hosts.size()` entries in the shapes parents paste (plain
// hosts, hosts-file and adblock lines), CR LF lines ending with an empty
// one, as a save leaves it; each smaller list is the start of the larger.
std::string ListText(const std::vector<std::string>& hosts, size_t entries) {
  std::mt19937_64 shapes(7);
  std::string text;
  text.reserve(entries * 20);
  for (size_t i = 0; i < entries; ++i) {
    size_t shape = shapes() % 10;
    if (shape < 7) {
      text += hosts[i];
    } else if (shape < 9) {
      text += "0.0.0.0 " + hosts[i];
    } else {
      text += "||" + hosts[i] + "^";
    }
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

// Addresses of listed hosts, their subdomains and unlisted hosts; `blocked`
// counts those on the list.
std::vector<std::string> Addresses(const std::vector<std::string>& hosts,
                                   size_t entries, size_t count,
                                   size_t& blocked) {
  HostNames names(20241220 + entries);
  std::vector<std::string> addresses;
  blocked = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t kind = names.Below(100);
    std::string scheme = names.Scheme();
    if (kind < 30) {
      addresses.push_back(scheme + hosts[names.Below(entries)] + names.Path());
      ++blocked;
    } else if (kind < 45) {
      addresses.push_back(scheme + names.Subdomains(4) +
                          hosts[names.Below(entries)] + names.Path());
      ++blocked;
    } else {
      std::string sub = names.Below(2) ? names.Subdomains(4) : "";
      addresses.push_back(scheme + sub + names.UnlistedHost() + names.Path());
    }
  }
  return addresses;
}

// The home page's addition, and every page the server gives: at the load
// event, ask for the next go-ahead, then navigate to the next page.
std::string GoOnScript(const std::string& origin, int step) {
  return "<script>addEventListener('load', () => { const go = new Image(); "
         "go.onload = go.onerror = () => { location.href = '" +
         origin + "/step/" + std::to_string(step + 1) + "'; }; go.src = '" +
         origin + "/wait/" + std::to_string(step) +
         "?' + Date.now(); });</script>\n";
}

std::string StepPage(const std::string& origin, int step) {
  return "<!DOCTYPE html><title>step " + std::to_string(step) + "</title>" +
         GoOnScript(origin, step);
}

struct Subject {
  std::string name;
  size_t entries = 0;
  fs::path app = {};      // a copy of the program with this list
  std::string list = {};  // the list's text
  std::vector<double> cold_seconds = {}, warm_seconds = {}, cold_megabytes = {},
                      warm_megabytes = {}, cold_own = {}, warm_own = {},
                      first_navigation = {}, unchanged_navigation = {},
                      saved_navigation = {}, save_write = {};
  size_t processes = 0;
  int failures = 0;
};

pid_t Launch(const fs::path& program, const fs::path& home,
             const fs::path& log) {
  fs::create_directories(home);
  return Spawn(
      {program.string()}, "", "", log,
      {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
       "XDG_DATA_HOME=" + (home / "data").string(),
       "XDG_CACHE_HOME=" + (home / "cache").string(),
       "XDG_STATE_HOME=" + (home / "state").string()},
      true);
}

struct Weight {
  double whole = 0;  // PSS of the whole tree
  double own = 0;    // of it, what is not the system's files
  size_t processes = 0;
};

// The tree once what the load began is done: at least two seconds after the
// load event, then until two weighings half a second apart agree within
// 1 MB (a list compiled in the background shows as growth).
Weight SettledWeight(pid_t pid, const fs::path& own_directory) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Weight weight, last;
  for (int i = 0; i < 30; ++i) {
    std::vector<pid_t> tree = pipkin::bench::ProcessTree(pid);
    weight = {pipkin::bench::TreePssMegabytes(tree),
              pipkin::bench::TreeOwnPssMegabytes(tree, own_directory.string()),
              tree.size()};
    if (i > 0 && std::abs(weight.own - last.own) < 1.0) break;
    last = weight;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return weight;
}

// Lets the page waiting at `step` go on; the time until the next page's
// request arrives, from `from`.
double GoOn(LoopbackServer& server, Request& waiting, int step,
            Clock::time_point from) {
  // The image's load event is the page's go-ahead.
  LoopbackServer::Answer(waiting, 200, "image/gif", TinyGif());
  std::optional<Request> next =
      server.Take("/step/" + std::to_string(step + 1), std::chrono::minutes(3));
  if (!next) return kNotMeasured;
  double seconds = Seconds(from, next->arrived);
  LoopbackServer::Answer(*next, 200, "text/html",
                         StepPage(server.Origin(), step + 1));
  return seconds;
}

// One start of the program. A warm start also takes three navigations to
// pages on 127.0.0.1: the first, one with the list unchanged, and one right
// after the parent saves a changed list.
bool RunStart(Subject& subject, const fs::path& home, bool warm,
              LoopbackServer& server) {
  server.Reset();
  Clock::time_point start = Clock::now();
  pid_t pid = Launch(subject.app / "pipkin", home, home / "stderr.log");
  bool ok = false;
  std::optional<Request> loaded =
      server.Take("/loaded", std::chrono::minutes(2));
  if (loaded) {
    double seconds = Seconds(start, loaded->arrived);
    LoopbackServer::Answer(*loaded, 204);
    Weight weight = SettledWeight(pid, subject.app.parent_path());
    subject.processes = weight.processes;
    (warm ? subject.warm_own : subject.cold_own).push_back(weight.own);
    (warm ? subject.warm_seconds : subject.cold_seconds).push_back(seconds);
    (warm ? subject.warm_megabytes : subject.cold_megabytes)
        .push_back(weight.whole);
    ok = true;
  }
  if (ok && warm) {
    std::optional<Request> waiting;
    double navigation[3] = {kNotMeasured, kNotMeasured, kNotMeasured};
    double write = kNotMeasured;
    for (int step = 0; step < 3; ++step) {
      waiting =
          server.Take("/wait/" + std::to_string(step), std::chrono::minutes(1));
      if (!waiting) break;
      Clock::time_point from = Clock::now();
      if (step == 2) {
        pipkin::TextLineFile file((subject.app / "nosurf.txt").string(),
                                  pipkin::TextLineFile::Mode::kReplace);
        // The parent adds one host at the top.
        file.WriteLine("saved-by-the-parent.example\r\n" + subject.list);
        file.Close();
        write = SecondsSince(from);
      }
      navigation[step] = GoOn(server, *waiting, step, from);
    }
    ok = !std::isnan(navigation[2]);
    subject.first_navigation.push_back(navigation[0]);
    subject.unchanged_navigation.push_back(navigation[1]);
    subject.saved_navigation.push_back(navigation[2]);
    subject.save_write.push_back(write);
  }
  pipkin::bench::EndProcessTree(pid);
  if (!ok) {
    ++subject.failures;
    std::string log = ReadFile(home / "stderr.log");
    std::fprintf(stderr, "%s: a %s start did not finish; it said:\n%s\n",
                 subject.name.c_str(), warm ? "warm" : "cold",
                 log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
  }
  return ok;
}

// The measuring process: small and fresh, so that the peak memory its
// child reports is the child's own. Prints the time, peak and status.
int MeasureChild(char** args) {
  std::vector<std::string> command;
  for (char** arg = args + 2; *arg; ++arg) command.push_back(*arg);
  Clock::time_point start = Clock::now();
  ProcessRun run = WaitForRun(Spawn(command, args[0], args[1], ""), start);
  std::printf("%.6f %ld %d\n", run.seconds, run.max_rss_kb, run.status);
  return 0;
}

// `args` run end to end, through the measuring process.
ProcessRun RunProcess(const std::vector<std::string>& args,
                      const fs::path& input, const fs::path& output,
                      const std::vector<std::string>& variables = {}) {
  fs::path report = output.string() + ".measured";
  std::vector<std::string> command = {"/proc/self/exe", "--measure",
                                      input.string(), output.string()};
  command.insert(command.end(), args.begin(), args.end());
  ProcessRun helper = WaitForRun(
      Spawn(command, "/dev/null", report, "", variables), Clock::now());
  ProcessRun run;
  if (helper.status != 0 ||
      std::sscanf(ReadFile(report).c_str(), "%lf %ld %d", &run.seconds,
                  &run.max_rss_kb, &run.status) != 3) {
    run = ProcessRun{};
  }
  return run;
}

// One verdict a line: pipkin-blocklist says "blocked\t..." or
// "allowed\t...", squidGuard "OK rewrite-url=..." or "ERR" (an empty line
// in its older versions).
std::vector<bool> Verdicts(const std::string& output, bool squidguard) {
  std::vector<bool> verdicts;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    verdicts.push_back(squidguard ? line.starts_with("OK")
                                  : line.starts_with("blocked"));
  }
  return verdicts;
}

struct ToolComparison {
  std::string name;
  size_t addresses = 0, expected_blocked = 0;
  double database_seconds = kNotMeasured;
  std::vector<double> pipkin_seconds = {}, squidguard_seconds = {};
  long pipkin_rss_kb = 0, squidguard_rss_kb = 0;
  size_t pipkin_blocked = 0, squidguard_blocked = 0, agree = 0;
  std::vector<std::string> disagreements = {};
  bool failed = false;
  fs::path dir = {};
};

// squidGuard reads squid's redirector lines: the address, the client as
// "ip/fqdn", the user and the method. Its domain list is the same hosts.
ToolComparison PrepareTools(const fs::path& dir,
                            const std::vector<std::string>& hosts,
                            size_t entries, const std::string& list_text,
                            size_t address_count) {
  ToolComparison tools;
  tools.name = std::to_string(entries) + " entries";
  tools.dir = dir;
  fs::create_directories(dir / "db/adult");
  fs::create_directories(dir / "log");
  {
    std::string domains;
    for (size_t i = 0; i < entries; ++i) domains += hosts[i] + "\n";
    WriteFile(dir / "db/adult/domains", domains);
  }
  WriteFile(dir / "list.txt", list_text);
  WriteFile(dir / "squidGuard.conf",
            "dbhome " + (dir / "db").string() + "\nlogdir " +
                (dir / "log").string() +
                "\ndest adult {\n  domainlist adult/domains\n}\n"
                "acl {\n  default {\n    pass !adult all\n"
                "    redirect http://blocked.invalid/\n  }\n}\n");
  std::vector<std::string> addresses =
      Addresses(hosts, entries, address_count, tools.expected_blocked);
  tools.addresses = addresses.size();
  std::string plain, redirector;
  for (const std::string& address : addresses) {
    plain += address + "\n";
    redirector += address + " 127.0.0.1/- - GET\n";
  }
  WriteFile(dir / "addresses.txt", plain);
  WriteFile(dir / "redirector.txt", redirector);
  return tools;
}

// The database is built first, as `squidGuard -C` builds it; then each
// runs end to end, alternating.
void RunTools(ToolComparison& tools, const std::string& squidguard,
              const std::string& tool, int runs) {
  const fs::path& dir = tools.dir;
  std::string config = (dir / "squidGuard.conf").string();
  ProcessRun database = RunProcess({squidguard, "-c", config, "-C", "all"},
                                   "/dev/null", dir / "build.out");
  tools.database_seconds = database.seconds;
  if (database.status != 0 || !fs::exists(dir / "db/adult/domains.db")) {
    std::fprintf(stderr, "squidGuard could not build its database (%s)\n",
                 (dir / "log").c_str());
    tools.failed = true;
    return;
  }
  for (int run = 0; run < runs; ++run) {
    // A cache of compiled lists, if the tool keeps one, is the run's own:
    // the first run finds none.
    ProcessRun pipkin =
        RunProcess({tool, (dir / "list.txt").string()}, dir / "addresses.txt",
                   dir / "pipkin.out",
                   {"HOME=" + (dir / "home").string(),
                    "XDG_CACHE_HOME=" + (dir / "home/cache").string()});
    ProcessRun guard = RunProcess({squidguard, "-c", config},
                                  dir / "redirector.txt", dir / "guard.out");
    tools.failed |= pipkin.status != 0 || guard.status != 0;
    tools.pipkin_seconds.push_back(pipkin.seconds);
    tools.squidguard_seconds.push_back(guard.seconds);
    tools.pipkin_rss_kb = pipkin.max_rss_kb;
    tools.squidguard_rss_kb = guard.max_rss_kb;
  }
  std::vector<bool> pipkin = Verdicts(ReadFile(dir / "pipkin.out"), false);
  std::vector<bool> guard = Verdicts(ReadFile(dir / "guard.out"), true);
  if (pipkin.size() != tools.addresses || guard.size() != tools.addresses) {
    std::fprintf(stderr,
                 "%s: %zu answers from pipkin-blocklist, %zu from "
                 "squidGuard, for %zu addresses\n",
                 tools.name.c_str(), pipkin.size(), guard.size(),
                 tools.addresses);
    tools.failed = true;
  }
  std::istringstream addresses(ReadFile(dir / "addresses.txt"));
  std::string address;
  for (size_t i = 0; i < std::min(pipkin.size(), guard.size()); ++i) {
    std::getline(addresses, address);
    tools.pipkin_blocked += pipkin[i];
    tools.squidguard_blocked += guard[i];
    tools.agree += pipkin[i] == guard[i];
    if (pipkin[i] != guard[i] && tools.disagreements.size() < 5) {
      tools.disagreements.push_back(
          address +
          (pipkin[i] ? " (blocked by pipkin)" : " (blocked by squidGuard)"));
    }
  }
}

std::string Figure(double value, const char* format) {
  if (std::isnan(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

struct Options {
  fs::path app;
  int runs = 5;
  int tool_runs = 5;
  size_t addresses = 200000;
  std::vector<size_t> sizes = {1000000, 4650000};
  std::string squidguard = "/usr/bin/squidGuard";
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  options.app = fs::absolute(argv[1]);
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--runs") options.runs = std::atoi(value.c_str());
    if (name == "--tool-runs") options.tool_runs = std::atoi(value.c_str());
    if (name == "--addresses") options.addresses = std::stoul(value);
    if (name == "--squidguard") options.squidguard = value;
    if (name == "--sizes") {
      options.sizes.clear();
      std::istringstream list(value);
      std::string size;
      while (std::getline(list, size, ','))
        options.sizes.push_back(std::stoul(size));
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::strcmp(argv[1], "--measure") == 0) {
    return MeasureChild(argv + 2);
  }
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s APP_DIR [--runs N] [--tool-runs N] "
                 "[--addresses N] [--sizes N,N...] [--squidguard PATH]\n",
                 argv[0]);
    return 2;
  }
  Options options = ParseOptions(argc, argv);
  Clock::time_point bench_start = Clock::now();

  fs::path work = MakeScratchDirectory("pipkin-lists-");
  if (work.empty()) return 1;
  LoopbackServer server;

  size_t largest =
      *std::max_element(options.sizes.begin(), options.sizes.end());
  std::vector<std::string> hosts;
  {
    HostNames names(20240611);
    hosts.reserve(largest);
    for (size_t i = 0; i < largest; ++i) hosts.push_back(names.ListedHost());
  }

  std::vector<Subject> subjects;
  subjects.push_back({"empty list", 0});
  for (size_t size : options.sizes) {
    subjects.push_back({std::to_string(size) + " entries", size});
  }
  for (Subject& subject : subjects) {
    subject.app = work / ("app-" + std::to_string(subject.entries));
    fs::copy(options.app, subject.app, fs::copy_options::recursive);
    subject.list = subject.entries ? ListText(hosts, subject.entries) : "\r\n";
    WriteFile(subject.app / "nosurf.txt", subject.list);
    std::ofstream(subject.app / "html/intro.htm", std::ios::app)
        << "<script>addEventListener('load', () => { new Image().src = '"
        << server.Origin() << "/loaded?' + Date.now(); });</script>\n"
        << GoOnScript(server.Origin(), 0);
  }
  std::vector<ToolComparison> tools;
  for (size_t size : options.sizes) {
    const Subject& subject =
        *std::find_if(subjects.begin(), subjects.end(),
                      [&](const Subject& s) { return s.entries == size; });
    tools.push_back(PrepareTools(work / ("tools-" + std::to_string(size)),
                                 hosts, size, subject.list, options.addresses));
  }
  hosts = {};
  malloc_trim(0);
  std::printf("lists generated in %.1f s; %d runs of each start\n",
              SecondsSince(bench_start), options.runs);
  std::fflush(stdout);

  // One start first, unmeasured, so that every subject finds the program
  // and the engine in the disk cache.
  Subject warm_up = subjects.front();
  RunStart(warm_up, work / "home-warm-up", false, server);
  for (int run = 0; run < options.runs; ++run) {
    for (Subject& subject : subjects) {
      fs::path home = work / ("home-" + std::to_string(subject.entries));
      fs::remove_all(home);
      fs::create_directories(home);
      if (RunStart(subject, home, false, server)) {
        RunStart(subject, home, true, server);
      }
      // The next cold start finds the list as it was generated.
      WriteFile(subject.app / "nosurf.txt", subject.list);
      fs::remove_all(home);
    }
    std::fprintf(stderr, "lists_bench: run %d of %d done, %.0f s so far\n",
                 run + 1, options.runs, SecondsSince(bench_start));
  }
  double starts_seconds = SecondsSince(bench_start);

  bool have_squidguard = access(options.squidguard.c_str(), X_OK) == 0;
  for (ToolComparison& comparison : tools) {
    if (!have_squidguard) break;
    RunTools(comparison, options.squidguard,
             (options.app / "pipkin-blocklist").string(), options.tool_runs);
  }
  fs::remove_all(work);

  const Subject& empty = subjects.front();
  double empty_warm = Median(empty.warm_seconds);
  double empty_cold_own = Median(empty.cold_own);
  double empty_warm_own = Median(empty.warm_own);
  std::printf(
      "\nStart to home page loaded, and PSS of the whole process tree once "
      "loaded (medians of %d runs)\n",
      options.runs);
  std::printf("%-18s %9s %9s %11s %10s %10s %12s %12s %5s\n", "", "cold (s)",
              "warm (s)", "warm/empty", "cold (MB)", "warm (MB)", "cold + (MB)",
              "warm + (MB)", "procs");
  for (const Subject& subject : subjects) {
    double warm = Median(subject.warm_seconds);
    std::printf(
        "%-18s %9s %9s %11s %10s %10s %12s %12s %5zu%s\n", subject.name.c_str(),
        Figure(Median(subject.cold_seconds), "%.3f").c_str(),
        Figure(warm, "%.3f").c_str(), Figure(warm / empty_warm, "%.3f").c_str(),
        Figure(Median(subject.cold_megabytes), "%.1f").c_str(),
        Figure(Median(subject.warm_megabytes), "%.1f").c_str(),
        Figure(Median(subject.cold_own) - empty_cold_own, "%.1f").c_str(),
        Figure(Median(subject.warm_own) - empty_warm_own, "%.1f").c_str(),
        subject.processes, subject.failures ? "  (some runs FAILED)" : "");
  }
  for (const Subject& subject : subjects) {
    std::printf("  %s, every run: cold", subject.name.c_str());
    for (double seconds : subject.cold_seconds) std::printf(" %.2f", seconds);
    std::printf(", warm");
    for (double seconds : subject.warm_seconds) std::printf(" %.2f", seconds);
    std::printf(" s\n");
  }
  std::printf(
      "  + : PSS added by the list, beside the empty list's: the tree's PSS "
      "less the system's files it maps (libraries, fonts), whose share "
      "moves with what else runs on the machine.\n");
  std::printf(
      "\nNavigation to a page on 127.0.0.1 in a warm start, until its request "
      "reaches the server (medians of %d runs)\n",
      options.runs);
  std::printf("%-18s %14s %14s %16s %14s\n", "", "first (s)", "unchanged (s)",
              "after save (s)", "the save (s)");
  for (const Subject& subject : subjects) {
    std::printf("%-18s %14s %14s %16s %14s\n", subject.name.c_str(),
                Figure(Median(subject.first_navigation), "%.3f").c_str(),
                Figure(Median(subject.unchanged_navigation), "%.3f").c_str(),
                Figure(Median(subject.saved_navigation), "%.3f").c_str(),
                Figure(Median(subject.save_write), "%.3f").c_str());
  }
  std::printf(
      "  after save: from the start of the save (the list replaced as the "
      "Addresses tab replaces it, with one host more) to the request; the "
      "save column is its share.\n");

  if (!have_squidguard) {
    std::printf(
        "\nsquidGuard is not installed (%s): scripts/ensure-packages "
        "bench\n",
        options.squidguard.c_str());
  }
  if (have_squidguard && !tools.empty()) {
    std::printf(
        "\nEnd to end on %zu addresses, load included (medians of %d runs)\n",
        options.addresses, options.tool_runs);
    std::printf("%-18s %11s %11s %15s %10s %14s %11s %15s\n", "", "pipkin (s)",
                "1st (s)", "squidGuard (s)", "pipkin MB", "squidGuard MB",
                "sG -C (s)", "same verdict");
    for (const ToolComparison& tool : tools) {
      std::printf("%-18s %11s %11s %15s %10.0f %14.0f %11s %8zu/%zu%s\n",
                  tool.name.c_str(),
                  Figure(Median(tool.pipkin_seconds), "%.3f").c_str(),
                  Figure(tool.pipkin_seconds.empty() ? kNotMeasured
                                                     : tool.pipkin_seconds[0],
                         "%.3f")
                      .c_str(),
                  Figure(Median(tool.squidguard_seconds), "%.3f").c_str(),
                  tool.pipkin_rss_kb / 1024.0, tool.squidguard_rss_kb / 1024.0,
                  Figure(tool.database_seconds, "%.1f").c_str(), tool.agree,
                  tool.addresses, tool.failed ? "  (FAILED)" : "");
      std::printf(
          "  %zu blocked by pipkin-blocklist, %zu by squidGuard, %zu "
          "listed by the generator\n",
          tool.pipkin_blocked, tool.squidguard_blocked, tool.expected_blocked);
      for (const std::string& address : tool.disagreements) {
        std::printf("  not the same verdict: %s\n", address.c_str());
      }
      if (tool.squidguard_blocked < tool.expected_blocked) {
        // Seen with the generated lists: "laccu.ru" and "pvah.laccu.ru"
        // listed, "jwstmkw.laccu.ru" let through. Real lists hold such
        // pairs too, so they are left in.
        std::printf(
            "  (squidGuard misses a subdomain of a listed domain when the "
            "list also holds another subdomain of it)\n");
      }
    }
  }

  std::printf("\nTargets\n");
  for (size_t i = 1; i < subjects.size(); ++i) {
    const Subject& subject = subjects[i];
    double ratio = Median(subject.warm_seconds) / empty_warm;
    double added = Median(subject.warm_own) - empty_warm_own;
    std::printf(
        "  %s: warm start %.3f of the empty list's (at most 1.03): "
        "%s",
        subject.name.c_str(), ratio, Verdict(ratio <= 1.03));
    // The memory targets are set for the two sizes of real lists: the
    // image is read only where checks go, in every process.
    double limit = subject.entries == 1000000 || subject.entries == 4650000
                       ? 40
                       : kNotMeasured;
    if (std::isnan(limit)) {
      std::printf("; PSS added %.1f MB\n", added);
    } else {
      std::printf("; PSS added %.1f MB (at most %.0f): %s\n", added, limit,
                  Verdict(added <= limit));
    }
  }
  for (const ToolComparison& tool : tools) {
    if (!have_squidguard) break;
    double pipkin = Median(tool.pipkin_seconds);
    double guard = Median(tool.squidguard_seconds);
    std::printf(
        "  %s: pipkin-blocklist %.3f s, squidGuard %.3f s (faster): "
        "%s\n",
        tool.name.c_str(), pipkin, guard,
        Verdict(!tool.failed && pipkin < guard));
  }
  std::printf("\nThe starts took %.0f s, the whole benchmark %.0f s.\n",
              starts_seconds, SecondsSince(bench_start));
  return 0;
}
