// Measures the compiled block list: compile time, the compile's peak memory
// and the compiled size at the sizes of the largest public lists, and the
// time of one check against the list shapes that are hard for a matcher (many
// entries on one host, duplicates, many query conditions, huge or many
// keywords, many schemes).
//
// Then, for the generated lists, the image mapped in a fresh process as the
// browser's processes map it: checked a block at a time as checks read it,
// beside the whole image checked at mapping, as it was before: the time to
// map, the first checks, and how much of the image is then in memory.
//
// Usage: compiled_list_bench [--sizes N,N,...] [--checks N] [--skip-shapes]
//                            [--skip-worst] [--large-shapes]
//        compiled_list_bench --worst-only
//        compiled_list_bench --check-worst K N
//        compiled_list_bench --write-list N PATH
//        compiled_list_bench --write-large-shape K PATH
//        compiled_list_bench --compile-child|--floor-child LIST IMAGE
// The lists are generated (the same every run) in a temporary directory that
// is removed at the end.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "addresscontrol/block_list.h"
#include "addresscontrol/compiled_list.h"
#include "support/check_timing.h"
#include "support/host_names.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"

namespace {

using pipkin::bench::Clock;
using pipkin::bench::HostNames;
using pipkin::bench::MakeScratchDirectory;
using pipkin::bench::Micro;
using pipkin::bench::SecondsSince;
using pipkin::bench::StatusKilobytes;

void WriteList(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

// The memory the program lets the compile of the list at `path` take.
uint64_t ListBudget(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return 0;
  return pipkin::CompileBudget::ForThisMachine().ForList(
      static_cast<uint64_t>(info.st_size));
}

// Child process modes: a fresh process each, so that the peak memory is the
// compile's and nothing of the generator's.
// With PIPKIN_BENCH_UNBOUNDED set, the compile has no memory budget: what
// it takes, not whether it is refused.
int CompileChild(const std::string& list_path, const std::string& out_path) {
  long start_kb = StatusKilobytes("VmHWM");
  int fd = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pipkin::CompileBudget budget = pipkin::CompileBudget::ForThisMachine();
  if (std::getenv("PIPKIN_BENCH_UNBOUNDED"))
    budget.ceiling = budget.floor = UINT64_MAX;
  Clock::time_point start = Clock::now();
  pipkin::CompileStatus status =
      pipkin::WriteCompiledBlockList(list_path, fd, budget);
  double seconds = SecondsSince(start);
  long peak_kb = StatusKilobytes("VmHWM");
  close(fd);
  std::printf("%.6f %ld %ld %d\n", seconds, start_kb, peak_kb,
              static_cast<int>(status));
  return 0;
}

// The floor of a compile: the least any compile of the list does. The
// file read whole, its lines split in one pass, each hashed once into a
// presized open-addressing set (the slots fetched a batch ahead, as the
// builder fetches its host slots), then the set and the lines' text
// written as an image. No line is classified or canonicalized.
int FloorChild(const std::string& list_path, const std::string& out_path) {
  long start_kb = StatusKilobytes("VmHWM");
  Clock::time_point start = Clock::now();
  int in = open(list_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) return 1;
  auto text_size = static_cast<size_t>(info.st_size);
  std::unique_ptr<char[]> text_bytes(new char[text_size]);
  for (size_t got = 0; got < text_size;) {
    ssize_t n = read(in, text_bytes.get() + got, text_size - got);
    if (n <= 0) return 1;
    got += static_cast<size_t>(n);
  }
  close(in);
  std::string_view text(text_bytes.get(), text_size);
  // A line's text in the image ends with "\n": its slot needs no size.
  struct Slot {
    uint32_t tag;
    uint32_t offset;
  };
  size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
  size_t slots_size = 16;
  while (slots_size * 7 < lines * 10) slots_size *= 2;
  std::vector<Slot> slots(slots_size, Slot{0, 0});
  std::string names;
  names.reserve(text.size() + 1);
  auto hash_of = [](std::string_view line) {
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ line.size();
    size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, line.data() + i, 8);
      hash = (hash ^ word) * 0xff51afd7ed558ccdull;
      hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, line.data() + i, line.size() - i);
    hash = (hash ^ tail) * 0xc4ceb9fe1a85ec53ull;
    return hash ^ (hash >> 29);
  };
  size_t mask = slots_size - 1;
  auto insert = [&](std::string_view line, uint64_t hash) {
    auto tag = static_cast<uint32_t>(hash >> 32) | 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.tag == 0) {
        slot = Slot{tag, static_cast<uint32_t>(names.size())};
        names.append(line);
        names.push_back('\n');
        return;
      }
      if (slot.tag == tag && names.size() - slot.offset > line.size() &&
          names.compare(slot.offset, line.size(), line) == 0 &&
          names[slot.offset + line.size()] == '\n') {
        return;
      }
    }
  };
  constexpr size_t kBatch = 16;
  std::pair<std::string_view, uint64_t> batch[kBatch];
  size_t pending = 0;
  auto flush = [&] {
    for (size_t b = 0; b < pending; ++b)
      insert(batch[b].first, batch[b].second);
    pending = 0;
  };
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    uint64_t hash = hash_of(line);
    __builtin_prefetch(&slots[hash & mask]);
    batch[pending++] = {line, hash};
    if (pending == kBatch) flush();
  }
  flush();
  text_bytes.reset();
  int out =
      open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = out >= 0 &&
                 write(out, slots.data(), slots.size() * sizeof(Slot)) ==
                     static_cast<ssize_t>(slots.size() * sizeof(Slot)) &&
                 write(out, names.data(), names.size()) ==
                     static_cast<ssize_t>(names.size());
  if (out >= 0) close(out);
  double seconds = SecondsSince(start);
  long peak_kb = StatusKilobytes("VmHWM");
  std::printf("%.6f %ld %ld %d\n", seconds, start_kb, peak_kb, written ? 0 : 1);
  return 0;
}

int LoadChild(const std::string& list_path) {
  long start_kb = StatusKilobytes("VmHWM");
  Clock::time_point start = Clock::now();
  pipkin::BlockList list = pipkin::BlockList::FromFile(list_path);
  double seconds = SecondsSince(start);
  long peak_kb = StatusKilobytes("VmHWM");
  long held_kb = StatusKilobytes("VmRSS");
  std::printf("%.6f %ld %ld %ld\n", seconds, start_kb, peak_kb, held_kb);
  return list.IsBlocked("http://example.invalid/") ? 0 : 0;
}

std::string RunChild(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return output;
}

// A compiled image mapped read-only, as the browser maps the cache file.
class MappedImage {
 public:
  explicit MappedImage(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > 0) {
      size_ = static_cast<size_t>(info.st_size);
      void* data = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
      if (data != MAP_FAILED) data_ = data;
    }
    if (fd >= 0) close(fd);
  }
  ~MappedImage() {
    if (data_) munmap(data_, size_);
  }
  std::span<const std::byte> bytes() const {
    return {static_cast<const std::byte*>(data_), data_ ? size_ : 0};
  }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// The resident size, in KB, of this process's mapping of the file at
// `path`.
long MappingKilobytes(const std::string& path) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  long rss = 0;
  while (std::getline(smaps, line)) {
    // A mapping's first line begins with its address range, in hex; the
    // lines about it begin with a name and a colon.
    size_t colon = line.find(':');
    if (colon != std::string::npos && line.find('-') < colon) {
      inside = line.size() >= path.size() &&
               line.compare(line.size() - path.size(), path.size(), path) == 0;
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      rss += std::atol(line.c_str() + 4);
    }
  }
  return rss;
}

constexpr size_t kMapSteps[] = {20, 200, 2000};

struct MapRun {
  double open_seconds = 0, first_ns = 0;
  long rss_kb[3] = {};
};

// Maps the image, checks the addresses (one a line) once each, and prints
// the time to map it, the mean first check and the image's resident size
// after the first 20, 200 and 2000 checks. "whole": every block is checked
// at mapping, as every image was before it was checked as used.
int MapChild(const std::string& image_path, const std::string& addresses_path,
             const std::string& mode) {
  std::vector<std::string> addresses;
  {
    std::ifstream in(addresses_path);
    for (std::string line; std::getline(in, line);) addresses.push_back(line);
  }
  Clock::time_point start = Clock::now();
  MappedImage image(image_path);
  std::optional<pipkin::BlockList> list =
      pipkin::BlockList::FromImage(image.bytes(), nullptr);
  if (!list || !list->compiled_list()) return 1;
  if (mode == "whole" && !list->compiled_list()->CheckEveryBlock()) return 1;
  MapRun run;
  run.open_seconds = SecondsSince(start);
  double check_ns = 0;
  size_t checked = 0;
  for (int step = 0; step < 3; ++step) {
    start = Clock::now();
    for (; checked < std::min(kMapSteps[step], addresses.size()); ++checked) {
      list->IsBlocked(addresses[checked]);
    }
    check_ns +=
        std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    run.rss_kb[step] = MappingKilobytes(image_path);
  }
  run.first_ns = check_ns / static_cast<double>(std::max<size_t>(checked, 1));
  std::printf("%.6f %.1f %ld %ld %ld\n", run.open_seconds, run.first_ns,
              run.rss_kb[0], run.rss_kb[1], run.rss_kb[2]);
  return list->IsDamaged() ? 1 : 0;
}

using Timing = pipkin::bench::CheckTiming;
using pipkin::bench::TimeChecks;

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024 * 1024));
  return text;
}

// The shapes parents paste: plain hosts, hosts-file lines, adblock lines,
// with a few paths, keywords and exceptions.
void GenerateMix(size_t entries, std::vector<std::string>& lines,
                 std::vector<std::string>& addresses) {
  HostNames g(20240611);
  std::vector<std::string> listed;
  for (size_t i = 0; i < entries; ++i) {
    std::string host = g.ListedHost();
    if (i % 1000 == 0) listed.push_back(host);
    size_t shape = g.Below(10);
    if (shape < 7) {
      lines.push_back(std::move(host));
    } else if (shape < 9) {
      lines.push_back("0.0.0.0 " + host);
    } else {
      lines.push_back("||" + host + "^");
    }
    if (i % 3000 == 0) lines.push_back(g.UnlistedHost() + "/private/");
    if (i % 10000 == 0) lines.push_back("kw" + g.Letters(6, 10));
    if (i % 10000 == 5000) lines.push_back("@@kids." + listed.back());
  }
  for (size_t i = 0; i < 2000; ++i) {
    switch (i % 4) {
      case 0:
        addresses.push_back("https://" + listed[g.Below(listed.size())] + "/");
        break;
      case 1:
        addresses.push_back("https://a.b." + listed[g.Below(listed.size())] +
                            "/x/y?z=1");
        break;
      default:
        addresses.push_back("https://www." + g.UnlistedHost() + "/" +
                            g.Letters(3, 9) + "/");
    }
  }
}

struct Shape {
  std::string name;
  std::function<void(std::vector<std::string>&, std::vector<std::string>&)>
      make;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  shapes.push_back(
      {"100,000 path entries on one host", [](auto& l, auto& a) {
         for (int i = 0; i < 100000; ++i) {
           l.push_back("example.com/p" + std::to_string(i) + "/");
         }
         for (int i = 0; i < 100; ++i) {
           a.push_back("http://example.com/p" + std::to_string(i * 997) + "/x");
           a.push_back("http://www.example.com/q" + std::to_string(i) + "/");
         }
       }});
  shapes.push_back(
      {"1,000,000 duplicate example.com/games/", [](auto& l, auto& a) {
         l.assign(1000000, "example.com/games/");
         a = {"http://example.com/games/x", "http://example.com/news/",
              "http://www.example.com/"};
       }});
  shapes.push_back(
      {"100,000 query entries", [](auto& l, auto& a) {
         for (int i = 0; i < 100000; ++i) {
           l.push_back("example.com/?id=" + std::to_string(i));
         }
         for (int i = 0; i < 100; ++i) {
           a.push_back("http://example.com/?id=" + std::to_string(i * 1013));
           a.push_back("http://example.com/?x=" + std::to_string(i) + "&id=z");
         }
       }});
  shapes.push_back(
      {"10,000 conditions vs 10,000 query tokens", [](auto& l, auto& a) {
         std::string entry = "example.com/?";
         std::string address = "http://example.com/?";
         for (int i = 0; i < 10000; ++i) {
           std::string token = "k" + std::to_string(i) + "=v";
           entry += (i ? "&" : "") + token;
           address += (i ? "&" : "") + token;
         }
         l = {entry, "@@" + entry};
         a = {address, address + "&extra=1"};
       }});
  shapes.push_back({"one 10 MB keyword line", [](auto& l, auto& a) {
                      HostNames g(3);
                      std::string line;
                      while (line.size() < 10'000'000) line += g.Letters(1, 1);
                      l = {line};
                      for (int i = 0; i < 100; ++i) {
                        a.push_back("https://" + g.UnlistedHost() + "/" +
                                    g.Letters(3, 12) + "/" + g.Letters(3, 12));
                      }
                    }});
  shapes.push_back(
      {"1,000,000 keywords", [](auto& l, auto& a) {
         HostNames g(4);
         for (int i = 0; i < 1000000; ++i) {
           l.push_back(g.Letters(6, 12));
         }
         for (int i = 0; i < 100; ++i) {
           a.push_back("https://" + g.UnlistedHost() + "/" + g.Letters(3, 12) +
                       "/?q=" + (i % 2 ? l[i * 7919] : g.Letters(3, 9)));
         }
       }});
  // A file pasted as the list by mistake: its lines all become long
  // keywords, and the compile's budget refuses it early.
  shapes.push_back({"100 MB of random bytes", [](auto& l, auto& a) {
                      std::mt19937_64 random(9);
                      std::string bytes(100 << 20, '\0');
                      for (char& c : bytes) c = static_cast<char>(random());
                      l = {bytes};
                      a = {"http://example.com/"};
                    }});
  shapes.push_back({"70,000 distinct schemes", [](auto& l, auto& a) {
                      for (int i = 0; i < 70000; ++i) {
                        l.push_back("s" + std::to_string(i) +
                                    "://example.com/");
                      }
                      a = {"s69999://example.com/x", "s5://example.com/",
                           "http://example.com/", "s70001://example.com/"};
                    }});
  return shapes;
}

// Lists of millions of lines in one hard shape each, whose compile must
// stay bounded in time and memory like that of a list of hosts.
std::vector<Shape> LargeShapes() {
  constexpr int kLines = 5'000'000;
  std::vector<Shape> shapes;
  shapes.push_back({"5M paths on one host", [](auto& l, auto& a) {
                      HostNames g(11);
                      for (int i = 0; i < kLines; ++i) {
                        l.push_back("www.example.com/" + g.Letters(4, 8) +
                                    "/p" + std::to_string(i) + "/");
                      }
                      for (int i = 0; i < 100; ++i) {
                        a.push_back("http://www.example.com/" +
                                    l[i * 49999].substr(16) + "x");
                        a.push_back("http://www.example.com/q" +
                                    std::to_string(i) + "/");
                      }
                    }});
  shapes.push_back({"5M short keywords", [](auto& l, auto& a) {
                      HostNames g(12);
                      for (int i = 0; i < kLines; ++i) {
                        l.push_back(g.Letters(10, 24));
                      }
                      for (int i = 0; i < 100; ++i) {
                        a.push_back("https://" + g.UnlistedHost() + "/" +
                                    (i % 2 ? l[i * 49999] : g.Letters(3, 9)));
                      }
                    }});
  shapes.push_back(
      {"5M query entries", [](auto& l, auto& a) {
         HostNames g(13);
         for (int i = 0; i < kLines; ++i) {
           l.push_back("example.com/watch?v=" + std::to_string(i) +
                       "&list=" + g.Letters(3, 8));
         }
         for (int i = 0; i < 100; ++i) {
           a.push_back("http://example.com/watch?" + l[i * 49999].substr(18));
           a.push_back("http://example.com/watch?v=x" + std::to_string(i));
         }
       }});
  shapes.push_back(
      {"320K random 200-character keywords (64 MB)", [](auto& l, auto& a) {
         HostNames g(14);
         for (int i = 0; i < 320'000; ++i) {
           l.push_back(g.Letters(200, 200));
         }
         for (int i = 0; i < 100; ++i) {
           a.push_back("https://" + g.UnlistedHost() + "/" +
                       (i % 2 ? l[i * 3199] : g.Letters(3, 9)));
         }
       }});
  return shapes;
}

struct CompileRun {
  double seconds = 0;
  long start_kb = 0;
  long peak_kb = 0;
  int status = -1;
  size_t image_bytes = 0;
};

CompileRun Compile(const std::string& list_path, const std::string& out_path,
                   const char* mode = "--compile-child") {
  CompileRun run;
  std::string output = RunChild({"/proc/self/exe", mode, list_path, out_path});
  std::sscanf(output.c_str(), "%lf %ld %ld %d", &run.seconds, &run.start_kb,
              &run.peak_kb, &run.status);
  struct stat info;
  if (stat(out_path.c_str(), &info) == 0) {
    run.image_bytes = static_cast<size_t>(info.st_size);
  }
  return run;
}

std::vector<size_t> Sizes(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--sizes") == 0) {
      std::vector<size_t> sizes;
      std::stringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ',')) sizes.push_back(std::stoul(item));
      return sizes;
    }
  }
  return {100000, 1000000, 4650000};
}

bool Flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

// The least a check of `address` can cost: one pass over it, as memmem
// makes looking for a text it does not hold.
double FloorNanoseconds(const std::string& address) {
  static const char kAbsent[] =
      "\x01\x02"
      "absent";
  std::vector<double> ns;
  Clock::time_point begin = Clock::now();
  while (ns.size() < 5 || (ns.size() < 200 && SecondsSince(begin) < 0.2)) {
    Clock::time_point start = Clock::now();
    const void* volatile found =
        memmem(address.data(), address.size(), kAbsent, sizeof kAbsent - 1);
    (void)found;
    ns.push_back(
        std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  std::sort(ns.begin(), ns.end());
  return ns[ns.size() / 2];
}

// One check, timed alone: the slowest of these take seconds.
double CheckNanoseconds(const pipkin::BlockList& list,
                        const std::string& address, bool& blocked) {
  std::vector<double> ns;
  Clock::time_point begin = Clock::now();
  while (ns.empty() || (ns.size() < 5 && SecondsSince(begin) < 2)) {
    Clock::time_point start = Clock::now();
    blocked = list.IsBlocked(address);
    ns.push_back(
        std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  std::sort(ns.begin(), ns.end());
  return ns[ns.size() / 2];
}

struct WorstCase {
  std::string name;
  std::vector<std::string> lines;
  std::string address;
};

// The shapes whose checks grew faster than the address: a keyword longer
// than the automaton's old depth against an address that holds its start
// again and again, and one host's exceptions, each for one value of a
// key, against an address that carries all those values.
std::vector<WorstCase> WorstCases() {
  std::vector<WorstCase> cases;
  auto long_keyword = [&](size_t keyword, size_t address) {
    cases.push_back({std::to_string(keyword) + "-byte a...ab keyword, " +
                         std::to_string(address >> 10) + " KB of a",
                     {std::string(keyword - 1, 'a') + "b"},
                     "http://x.example/" + std::string(address, 'a')});
  };
  long_keyword(300, 64 << 10);
  long_keyword(300, 1 << 20);
  long_keyword(64 << 10, 1 << 20);
  long_keyword(1 << 20, 2 << 20);
  for (int count : {2000, 16000}) {
    WorstCase c{"host.example, " + std::to_string(count) +
                    " @@host.example/?v=N, all N",
                {"host.example"},
                "http://host.example/?"};
    for (int n = 0; n < count; ++n) {
      c.lines.push_back("@@host.example/?v=" + std::to_string(n));
      c.address += (n ? "&v=" : "v=") + std::to_string(n);
    }
    cases.push_back(std::move(c));
  }
  // One entry and its exception, each of 10,000 conditions, against an
  // address of those 10,000 tokens: every condition is looked up.
  WorstCase conditions{"10,000 conditions vs 10,000 query tokens", {}, ""};
  std::string entry = "example.com/?";
  conditions.address = "http://example.com/?";
  for (int i = 0; i < 10000; ++i) {
    std::string token = "k" + std::to_string(i) + "=v";
    entry += (i ? "&" : "") + token;
    conditions.address += (i ? "&" : "") + token;
  }
  conditions.lines = {entry, "@@" + entry};
  cases.push_back(std::move(conditions));
  return cases;
}

void ReportWorstCases() {
  std::printf(
      "\nChecks against the worst list shapes (one check, median of up to "
      "5; floor: memmem over the address)\n");
  std::printf("  %-50s %8s %12s %12s %12s %8s %8s\n", "list and address", "KB",
              "check", "per KB", "floor", "ratio", "verdict");
  for (const WorstCase& c : WorstCases()) {
    pipkin::BlockList list(c.lines);
    bool blocked = false;
    double check = CheckNanoseconds(list, c.address, blocked);
    double floor = FloorNanoseconds(c.address);
    double kilobytes = static_cast<double>(c.address.size()) / 1024;
    std::printf("  %-50s %8.0f %12s %12s %12s %8.0f %8s\n", c.name.c_str(),
                kilobytes, Micro(check).c_str(),
                Micro(check / kilobytes).c_str(), Micro(floor).c_str(),
                check / floor, blocked ? "blocked" : "allowed");
    std::fflush(stdout);
  }
  std::printf("  Target: every check <= 5 us a KB of address.\n");
}

// The image of a list, mapped in fresh processes, each way in turn, with
// the page cache holding it as at a warm start.
void ReportMapping(const std::string& name, const std::string& image_path,
                   const std::vector<std::string>& addresses,
                   const std::string& addresses_path) {
  {
    std::ofstream out(addresses_path);
    for (const std::string& address : addresses) out << address << "\n";
  }
  const char* const kModes[] = {"as-used", "whole"};
  std::vector<MapRun> runs[2];
  for (int round = 0; round < 5; ++round) {
    for (int mode = 0; mode < 2; ++mode) {
      MapRun run;
      std::string output = RunChild({"/proc/self/exe", "--map-child",
                                     image_path, addresses_path, kModes[mode]});
      if (std::sscanf(output.c_str(), "%lf %lf %ld %ld %ld", &run.open_seconds,
                      &run.first_ns, &run.rss_kb[0], &run.rss_kb[1],
                      &run.rss_kb[2]) == 5) {
        runs[mode].push_back(run);
      }
    }
  }
  struct stat info;
  double image_mb =
      stat(image_path.c_str(), &info) == 0 ? info.st_size / 1048576.0 : 0;
  for (int mode = 0; mode < 2; ++mode) {
    const std::vector<MapRun>& r = runs[mode];
    if (r.empty()) {
      std::printf("  %-30s %-16s FAILED\n", name.c_str(), kModes[mode]);
      continue;
    }
    auto median = [&](auto field) {
      std::vector<double> values;
      for (const MapRun& run : r) values.push_back(field(run));
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    double rss[3];
    for (int step = 0; step < 3; ++step) {
      rss[step] = median([&](const MapRun& run) {
                    return static_cast<double>(run.rss_kb[step]);
                  }) /
                  1024;
    }
    std::printf(
        "  %-30s %-16s %9.1f ms %10s %9.1f MB %9.1f MB %9.1f MB %9.1f MB\n",
        name.c_str(), mode == 0 ? "as checks read" : "whole (before)",
        median([](const MapRun& run) { return run.open_seconds; }) * 1e3,
        Micro(median([](const MapRun& run) { return run.first_ns; })).c_str(),
        rss[0], rss[1], rss[2], image_mb);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--compile-child") == 0) {
    return CompileChild(argv[2], argv[3]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--floor-child") == 0) {
    return FloorChild(argv[2], argv[3]);
  }
  if (argc == 3 && std::strcmp(argv[1], "--load-child") == 0) {
    return LoadChild(argv[2]);
  }
  // For a profiler: the generated list of N entries, kept at PATH.
  if (argc == 4 && std::strcmp(argv[1], "--write-list") == 0) {
    std::vector<std::string> lines, addresses;
    GenerateMix(std::stoul(argv[2]), lines, addresses);
    WriteList(argv[3], lines);
    return 0;
  }
  // The Kth of the large shapes, kept at PATH.
  if (argc == 4 && std::strcmp(argv[1], "--write-large-shape") == 0) {
    std::vector<std::string> lines, addresses;
    LargeShapes().at(std::stoul(argv[2])).make(lines, addresses);
    WriteList(argv[3], lines);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--map-child") == 0) {
    return MapChild(argv[2], argv[3], argv[4]);
  }
  // For a profiler: N checks of the Kth worst case.
  if (argc == 4 && std::strcmp(argv[1], "--check-worst") == 0) {
    WorstCase c = WorstCases().at(std::stoul(argv[2]));
    pipkin::BlockList list(c.lines);
    size_t blocked = 0;
    for (unsigned long i = std::stoul(argv[3]); i > 0; --i) {
      blocked += list.IsBlocked(c.address);
    }
    std::printf("%zu blocked\n", blocked);
    return 0;
  }
  if (Flag(argc, argv, "--worst-only")) {
    ReportWorstCases();
    return 0;
  }
  std::string dir = MakeScratchDirectory("compiled-list-bench-").string();
  if (dir.empty()) return 1;
  std::string list_path = dir + "/nosurf.txt";
  std::string image_path = dir + "/nosurf.image";

  std::printf(
      "Compiled block list (compile: median of 3 fresh processes, each after "
      "a run of the floor; floor: the same lines read whole, split and hashed "
      "once into a presized open-addressing set with prefetch, the set and "
      "the lines written; peak: the compile's VmHWM growth)\n");
  std::printf("  %-44s %10s %10s %8s %10s %12s %10s %10s %10s %10s %12s %10s\n",
              "list", "compile", "floor", "ratio", "peak", "image", "peak/size",
              "open", "FromFile", "its peak", "check med", "check p99");
  auto report = [&](const std::string& name,
                    const std::vector<std::string>& addresses,
                    int compiles = 3) {
    // The compile and its floor in turn, so that both see the same load.
    std::vector<CompileRun> runs, floors;
    for (int i = 0; i < compiles; ++i) {
      floors.push_back(
          Compile(list_path, image_path + ".floor", "--floor-child"));
      runs.push_back(Compile(list_path, image_path));
    }
    std::filesystem::remove(image_path + ".floor");
    auto by_time = [](const CompileRun& a, const CompileRun& b) {
      return a.seconds < b.seconds;
    };
    std::sort(runs.begin(), runs.end(), by_time);
    std::sort(floors.begin(), floors.end(), by_time);
    CompileRun run = runs[runs.size() / 2];
    CompileRun floor = floors[floors.size() / 2];
    double peak_bytes = static_cast<double>(run.peak_kb - run.start_kb) * 1024;
    double old_seconds = 0;
    long old_start = 0, old_peak = 0, old_held = 0;
    std::sscanf(RunChild({"/proc/self/exe", "--load-child", list_path}).c_str(),
                "%lf %ld %ld %ld", &old_seconds, &old_start, &old_peak,
                &old_held);
    MappedImage image(image_path);
    Clock::time_point open_start = Clock::now();
    std::optional<pipkin::BlockList> list =
        pipkin::BlockList::FromImage(image.bytes(), nullptr);
    double open_seconds = SecondsSince(open_start);
    Timing timing;
    if (list)
      timing = TimeChecks(*list, addresses, addresses.size() < 10 ? 200 : 5);
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%.2f",
                  run.image_bytes ? peak_bytes / run.image_bytes : 0.0);
    char compile[16], old_load[16], floor_text[16], floor_ratio[16];
    std::snprintf(compile, sizeof compile, "%.3f s", run.seconds);
    std::snprintf(floor_text, sizeof floor_text, "%.3f s", floor.seconds);
    std::snprintf(floor_ratio, sizeof floor_ratio, "%.2f",
                  floor.seconds > 0 ? run.seconds / floor.seconds : 0.0);
    std::snprintf(old_load, sizeof old_load, "%.3f s", old_seconds);
    char opened[16];
    std::snprintf(opened, sizeof opened, "%.1f ms", open_seconds * 1e3);
    std::printf(
        "  %-44s %10s %10s %8s %10s %12s %10s %10s %10s %10s %12s %10s%s\n",
        name.c_str(), compile, floor_text, floor_ratio,
        Megabytes(peak_bytes).c_str(),
        Megabytes(static_cast<double>(run.image_bytes)).c_str(), ratio, opened,
        old_load,
        Megabytes(static_cast<double>(old_peak - old_start) * 1024).c_str(),
        Micro(timing.median_ns).c_str(), Micro(timing.p99_ns).c_str(),
        run.status == static_cast<int>(pipkin::CompileStatus::kOverBudget)
            ? "  (refused: over its memory budget)"
        : run.status != 0 || !list ? "  (compile FAILED)"
        : peak_bytes > static_cast<double>(ListBudget(list_path))
            ? "  (past the program's memory budget for a list of its size)"
            : "");
    std::fflush(stdout);
  };

  // The images of the generated lists, kept for the mapping rows.
  std::vector<std::pair<std::string, std::vector<std::string>>> mapped;
  for (size_t size : Sizes(argc, argv)) {
    std::vector<std::string> lines, addresses;
    GenerateMix(size, lines, addresses);
    WriteList(list_path, lines);
    std::string name = std::to_string(size) + " generated entries";
    report(name, addresses);
    std::filesystem::rename(image_path,
                            image_path + "." + std::to_string(size));
    mapped.emplace_back(std::to_string(size), std::move(addresses));
  }
  if (!Flag(argc, argv, "--skip-shapes")) {
    for (const Shape& shape : Shapes()) {
      std::vector<std::string> lines, addresses;
      shape.make(lines, addresses);
      WriteList(list_path, lines);
      report(shape.name, addresses);
    }
  }
  if (Flag(argc, argv, "--large-shapes")) {
    // What these take, not whether the program's budget takes them: that
    // the row says after.
    setenv("PIPKIN_BENCH_UNBOUNDED", "1", 1);
    for (const Shape& shape : LargeShapes()) {
      std::vector<std::string> lines, addresses;
      shape.make(lines, addresses);
      WriteList(list_path, lines);
      lines = {};
      struct stat info;
      stat(list_path.c_str(), &info);
      report(shape.name + ", " + Megabytes(static_cast<double>(info.st_size)),
             addresses, 1);
    }
  }
  std::printf(
      "  Targets: compile <= 0.3 s at 1M and <= 1.5 s at 4.65M, peak <= 2x "
      "the image, every check <= 5 us at p99.\n  \"open\": FromImage of "
      "the mapped image, its checksum included (pages already cached); "
      "\"FromFile\": BlockList::FromFile in a fresh process, which builds the "
      "image in memory (before the image: the old matcher's compile).\n");
  if (!mapped.empty()) {
    std::printf(
        "\nThe image mapped in a fresh process, its pages cached as at a warm "
        "start, then checks of the mix (medians of 5, the two ways in "
        "turn)\n");
    std::printf("  %-30s %-16s %12s %10s %12s %12s %12s %12s\n", "entries",
                "blocks checked", "map", "1st checks", "rss 20", "rss 200",
                "rss 2000", "image");
    for (const auto& [size, addresses] : mapped) {
      std::string path = image_path + "." + size;
      ReportMapping(size, path, addresses, dir + "/addresses.txt");
      std::filesystem::remove(path);
    }
    std::printf(
        "  rss N: the image's resident pages in the process after N checks of "
        "different hosts; the kernel maps the cached pages around each page "
        "a check reads (64 KB), so 2000 random hosts touch most of it.\n"
        "  Target: the image resident only where checks read it (the "
        "whole tree at a warm start: lists_bench).\n");
  }
  if (!Flag(argc, argv, "--skip-worst")) ReportWorstCases();
  std::filesystem::remove_all(dir);
  return 0;
}
