// Measures the block list on a list the size of the largest public ones:
// compiling it, checking addresses against it, checking through the file
// cache when the file has not changed, and peak memory, with the naive way
// (read the file and compare every line at every check) beside it.
//
// Usage: blocklist_bench [--hosts N] [--addresses N] [--naive-sample N]
//                        [--tool PATH]
// The list and the addresses are generated (the same every run) in a
// temporary directory that is removed at the end.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "addresscontrol/block_list.h"
#include "addresscontrol/block_list_file.h"
#include "storage/text_line_file.h"
#include "support/child_process.h"
#include "support/host_names.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"

namespace {

using pipkin::bench::Clock;
using pipkin::bench::HostNames;
using pipkin::bench::MakeScratchDirectory;
using pipkin::bench::Micro;
using pipkin::bench::ProcessRun;
using pipkin::bench::ReadFile;
using pipkin::bench::SecondsSince;
using pipkin::bench::Spawn;
using pipkin::bench::StatusKilobytes;
using pipkin::bench::WaitForRun;

// `args` with its standard input and output from and to the given files.
ProcessRun RunProcess(const std::vector<std::string>& args,
                      const std::string& stdin_path,
                      const std::string& stdout_path) {
  Clock::time_point start = Clock::now();
  return WaitForRun(Spawn(args, stdin_path, stdout_path, ""), start);
}

// The child process of the compile measurement: a fresh process, so that
// its peak memory is the compile's and nothing of the generator's.
int CompileOnly(const std::string& list_path) {
  long start_kb = StatusKilobytes("VmHWM");
  Clock::time_point start = Clock::now();
  pipkin::BlockList list = pipkin::BlockList::FromFile(list_path);
  double seconds = SecondsSince(start);
  long peak_kb = StatusKilobytes("VmHWM");
  long held_kb = StatusKilobytes("VmRSS");
  std::printf("%.6f %ld %ld %ld\n", seconds, start_kb, peak_kb, held_kb);
  // Checked, so that the list is still alive when VmRSS is read.
  return list.IsBlocked("http://example.invalid/") ? 0 : 0;
}

// The naive way's memory, likewise in a fresh process: one check.
int NaiveOnce(const std::string& list_path, const std::string& address);

// The tool run from a fresh, small process: a child forked straight from
// the benchmark would count the benchmark's own memory in its peak.
int MeasureTool(const std::string& tool, const std::string& list_path,
                const std::string& addresses_path,
                const std::string& out_path) {
  ProcessRun run = RunProcess({tool, list_path}, addresses_path, out_path);
  std::printf("%.6f %ld %d\n", run.seconds, run.max_rss_kb, run.status);
  return 0;
}

struct Timing {
  double median_ns = 0;
  double p99_ns = 0;
  double mean_ns = 0;
};

Timing Summarize(std::vector<double> ns) {
  Timing timing;
  if (ns.empty()) return timing;
  std::sort(ns.begin(), ns.end());
  timing.median_ns = ns[ns.size() / 2];
  timing.p99_ns = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
  double sum = 0;
  for (double value : ns) sum += value;
  timing.mean_ns = sum / static_cast<double>(ns.size());
  return timing;
}

template <typename Check>
Timing TimeEach(const std::vector<std::string>& addresses, Check check,
                size_t& blocked) {
  std::vector<double> ns;
  ns.reserve(addresses.size());
  blocked = 0;
  for (const std::string& address : addresses) {
    Clock::time_point start = Clock::now();
    bool is_blocked = check(address);
    ns.push_back(
        std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    blocked += is_blocked;
  }
  return Summarize(std::move(ns));
}

// What a block list without compiling does: the whole file, every line, at
// every check.
bool NaiveIsBlocked(const std::string& list_path, const std::string& address) {
  for (const std::string& line : pipkin::ReadAllLines(list_path)) {
    if (!line.empty() && address.find(line) != std::string::npos) return true;
  }
  return false;
}

int NaiveOnce(const std::string& list_path, const std::string& address) {
  long start_kb = StatusKilobytes("VmHWM");
  bool blocked = NaiveIsBlocked(list_path, address);
  std::printf("%ld %ld %d\n", start_kb, StatusKilobytes("VmHWM"), blocked);
  return 0;
}

struct Data {
  std::vector<std::string> list_lines;
  size_t host_entries = 0;
  size_t path_entries = 0;
  size_t keyword_entries = 0;
  size_t exception_entries = 0;
  std::vector<std::string> addresses;
};

Data Generate(size_t host_count, size_t address_count) {
  HostNames g(20240611);
  Data data;
  std::vector<std::string> listed;
  listed.reserve(host_count);
  // The shapes parents paste: plain hosts, hosts-file lines, adblock lines.
  for (size_t i = 0; i < host_count; ++i) {
    std::string host = g.ListedHost();
    listed.push_back(host);
    size_t shape = g.Below(10);
    if (shape < 7) {
      data.list_lines.push_back(host);
    } else if (shape < 9) {
      data.list_lines.push_back("0.0.0.0 " + host);
    } else {
      data.list_lines.push_back("||" + host + "^");
    }
  }
  data.host_entries = host_count;
  std::vector<std::string> path_hosts;
  for (size_t i = 0; i < 300; ++i) {
    path_hosts.push_back(g.UnlistedHost());
    data.list_lines.push_back(path_hosts.back() + "/private/");
  }
  data.path_entries = 300;
  std::vector<std::string> keywords;
  for (size_t i = 0; i < 100; ++i) {
    keywords.push_back("kw" + g.Letters(6, 10));
    data.list_lines.push_back(keywords.back());
  }
  data.keyword_entries = 100;
  std::vector<std::string> excepted;
  for (size_t i = 0; i < 100; ++i) {
    const std::string& host = listed[g.Below(listed.size())];
    excepted.push_back(host);
    data.list_lines.push_back(i % 2 ? "@@kids." + host
                                    : "@@" + host + "/public/");
  }
  data.exception_entries = 100;
  std::shuffle(data.list_lines.begin(), data.list_lines.end(),
               std::mt19937_64(7));

  for (size_t i = 0; i < address_count; ++i) {
    size_t kind = g.Below(100);
    std::string address;
    if (kind < 30) {  // a listed host
      address = g.Scheme() + listed[g.Below(listed.size())] + g.Path();
    } else if (kind < 45) {  // a subdomain of one, some of them deep
      address = g.Scheme() + g.Subdomains(8) + listed[g.Below(listed.size())] +
                g.Path();
    } else if (kind < 85) {  // unlisted, some deep
      std::string sub = g.Below(2) ? g.Subdomains(8) : "";
      address = g.Scheme() + sub + g.UnlistedHost() + g.Path();
    } else if (kind < 92) {  // a host with a listed path
      const std::string& host = path_hosts[g.Below(path_hosts.size())];
      address = g.Scheme() + host + (g.Below(2) ? "/private/x" : "/public/x");
    } else if (kind < 96) {  // a keyword
      address = g.Scheme() + g.UnlistedHost() + "/" +
                keywords[g.Below(keywords.size())] + g.Path();
    } else {  // an exception
      const std::string& host = excepted[g.Below(excepted.size())];
      address = g.Scheme() +
                (g.Below(2) ? "kids." + host + "/" : host + "/public/page");
    }
    data.addresses.push_back(std::move(address));
  }
  return data;
}

std::string Megabytes(long kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(kb) / 1024);
  return text;
}

void Row(const std::string& what, const std::string& compiled,
         const std::string& naive) {
  std::printf("  %-48s %-18s %s\n", what.c_str(), compiled.c_str(),
              naive.c_str());
}

std::string ToolPath(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--tool") == 0) return argv[i + 1];
  }
  return PIPKIN_BLOCKLIST_TOOL;
}

size_t Option(int argc, char** argv, const char* name, size_t fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) {
      return std::strtoul(argv[i + 1], nullptr, 10);
    }
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--compile-only") == 0) {
    return CompileOnly(argv[2]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--naive-once") == 0) {
    return NaiveOnce(argv[2], argv[3]);
  }
  if (argc == 6 && std::strcmp(argv[1], "--measure-tool") == 0) {
    return MeasureTool(argv[2], argv[3], argv[4], argv[5]);
  }
  size_t host_count = Option(argc, argv, "--hosts", 1000000);
  size_t address_count = Option(argc, argv, "--addresses", 100000);
  size_t naive_sample = Option(argc, argv, "--naive-sample", 100);
  std::string tool = ToolPath(argc, argv);

  std::string dir = MakeScratchDirectory("blocklist-bench-").string();
  if (dir.empty()) return 1;
  std::string list_path = dir + "/nosurf.txt";
  std::string addresses_path = dir + "/addresses.txt";

  Data data = Generate(host_count, address_count);
  {
    std::string text;
    for (const std::string& line : data.list_lines) text += line + "\r\n";
    std::ofstream(list_path, std::ios::binary) << text;
    std::string addresses;
    for (const std::string& address : data.addresses) {
      addresses += address + "\n";
    }
    std::ofstream(addresses_path, std::ios::binary) << addresses;
  }
  struct stat list_info;
  stat(list_path.c_str(), &list_info);

  // Compiling, in fresh processes: the median of three runs.
  std::vector<double> compile_seconds;
  long compile_start_kb = 0, compile_peak_kb = 0, compile_held_kb = 0;
  for (int run = 0; run < 3; ++run) {
    std::string out_path = dir + "/compile.out";
    ProcessRun child = RunProcess(
        {"/proc/self/exe", "--compile-only", list_path}, "/dev/null", out_path);
    double seconds = 0;
    long start_kb = 0, peak_kb = 0, held_kb = 0;
    if (child.status != 0 ||
        std::sscanf(ReadFile(out_path).c_str(), "%lf %ld %ld %ld", &seconds,
                    &start_kb, &peak_kb, &held_kb) != 4) {
      std::fprintf(stderr, "the compile process failed\n");
      return 1;
    }
    compile_seconds.push_back(seconds);
    compile_start_kb = start_kb;
    compile_peak_kb = std::max(compile_peak_kb, peak_kb);
    compile_held_kb = held_kb;
  }
  std::sort(compile_seconds.begin(), compile_seconds.end());

  // Checks once compiled.
  pipkin::BlockList list = pipkin::BlockList::FromFile(list_path);
  size_t blocked = 0;
  auto compiled_check = [&](const std::string& a) { return list.IsBlocked(a); };
  TimeEach(data.addresses, compiled_check, blocked);  // warm-up
  Timing compiled = TimeEach(data.addresses, compiled_check, blocked);

  // Checks through the file cache, the way the browser checks: one stat()
  // each, the file unchanged.
  pipkin::BlockListFile file(list_path);
  file.IsBlocked("http://warm.up/");
  size_t file_blocked = 0;
  Timing cached = TimeEach(
      data.addresses, [&](const std::string& a) { return file.IsBlocked(a); },
      file_blocked);
  size_t ignored = 0;
  Timing stat_alone = TimeEach(
      data.addresses,
      [&](const std::string&) {
        struct stat info;
        return stat(list_path.c_str(), &info) == 0;
      },
      ignored);

  // The naive way, on an evenly spread sample: a full pass would take hours.
  std::vector<std::string> sample;
  for (size_t i = 0; i < naive_sample && i < data.addresses.size(); ++i) {
    sample.push_back(data.addresses[i * data.addresses.size() / naive_sample]);
  }
  size_t naive_blocked = 0;
  Timing naive = TimeEach(
      sample,
      [&](const std::string& a) { return NaiveIsBlocked(list_path, a); },
      naive_blocked);
  size_t agree = 0;
  for (const std::string& address : sample) {
    agree += NaiveIsBlocked(list_path, address) == list.IsBlocked(address);
  }

  // The naive way's peak memory, in a fresh process.
  long naive_start_kb = 0, naive_peak_kb = 0;
  {
    std::string out_path = dir + "/naive.out";
    RunProcess({"/proc/self/exe", "--naive-once", list_path, sample.front()},
               "/dev/null", out_path);
    int ignored_answer = 0;
    std::sscanf(ReadFile(out_path).c_str(), "%ld %ld %d", &naive_start_kb,
                &naive_peak_kb, &ignored_answer);
  }

  // The parents' tool, end to end: start, compile, answer every address.
  std::string tool_out = dir + "/tool.out";
  double tool_seconds = 0;
  long tool_rss_kb = 0;
  int tool_status = -1;
  {
    std::string out_path = dir + "/measure.out";
    RunProcess({"/proc/self/exe", "--measure-tool", tool, list_path,
                addresses_path, tool_out},
               "/dev/null", out_path);
    std::sscanf(ReadFile(out_path).c_str(), "%lf %ld %d", &tool_seconds,
                &tool_rss_kb, &tool_status);
  }
  std::string answers = ReadFile(tool_out);
  size_t tool_lines = std::count(answers.begin(), answers.end(), '\n');
  size_t tool_blocked = 0;
  for (size_t at = answers.find("blocked\t"); at != std::string::npos;
       at = answers.find("blocked\t", at + 1)) {
    ++tool_blocked;
  }

  std::printf(
      "Block list: %zu lines, %.1f MB: %zu host entries (plain, hosts-file "
      "and adblock lines), %zu path, %zu keyword, %zu exception entries\n",
      data.list_lines.size(), static_cast<double>(list_info.st_size) / 1e6,
      data.host_entries, data.path_entries, data.keyword_entries,
      data.exception_entries);
  std::printf(
      "Addresses: %zu, of which %zu blocked (%zu through the file cache, %zu "
      "by the tool)\n\n",
      data.addresses.size(), blocked, file_blocked, tool_blocked);
  Row("", "compiled list", "naive (read + compare every line)");
  char text[96];
  std::snprintf(text, sizeof text, "%.3f s", compile_seconds[1]);
  Row("compile, median of 3 fresh processes", text, "none");
  Row("peak memory (VmHWM of a fresh process)", Megabytes(compile_peak_kb),
      Megabytes(naive_peak_kb) + " (during one check)");
  Row("check, median", Micro(compiled.median_ns), Micro(naive.median_ns));
  Row("check, 99th percentile", Micro(compiled.p99_ns), Micro(naive.p99_ns));
  Row("check, mean", Micro(compiled.mean_ns), Micro(naive.mean_ns));
  Row("check, unchanged file, stat included: median", Micro(cached.median_ns),
      "as a check: it reads every time");
  Row("check, unchanged file, stat included: p99", Micro(cached.p99_ns), "");
  Row("stat() of the list alone, median", Micro(stat_alone.median_ns), "");
  std::snprintf(text, sizeof text, "%.2f s, %s", tool_seconds,
                Megabytes(tool_rss_kb).c_str());
  Row("pipkin-blocklist, all addresses: time, max RSS", text,
      tool_status == 0 && tool_lines == data.addresses.size()
          ? ""
          : "(the tool FAILED)");
  std::printf(
      "\n  Compile runs: %.3f / %.3f / %.3f s. The compiling process starts "
      "at %s and keeps %s once the list is compiled.\n",
      compile_seconds[0], compile_seconds[1], compile_seconds[2],
      Megabytes(compile_start_kb).c_str(), Megabytes(compile_held_kb).c_str());
  std::printf(
      "  The naive column is timed on %zu addresses spread over the %zu "
      "(at %s a check the whole set would take %.0f minutes); it gives the "
      "compiled list's answer for %zu of them, since a hosts-file or adblock "
      "line is never a substring of an address.\n",
      sample.size(), data.addresses.size(), Micro(naive.median_ns).c_str(),
      naive.mean_ns * static_cast<double>(data.addresses.size()) / 6e10, agree);
  std::printf(
      "  Targets: check median < 2 us, unchanged-file check < 20 us, compile "
      "< 1.5 s and < 300 MB.\n");

  std::filesystem::remove_all(dir);
  return 0;
}
