#include "addresscontrol/compile_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>

namespace pipkin {
namespace {

constexpr uint64_t kMegabyte = uint64_t{1} << 20;
// Measured at their peak, a compile takes about 2 bytes a byte of a list of
// hosts, 5 to 10 for adblock lines, paths and queries, 16 for a million
// short keywords and 22 for random bytes, whose lines all become long
// keywords; the budget is held against an estimate that lies above each
// (a million keywords are put at 280 MB). Any list up to tens of
// megabytes compiles whatever it holds...
constexpr uint64_t kFloor = 512 * kMegabyte;
// ...and a longer one, enough for a list of hosts, the kind the longest
// public lists are, with room to spare: a pasted file of random bytes of
// 100 MB or more goes over before a quarter of it is read.
constexpr uint64_t kPerListByte = 4;
// The rest of the machine goes on working while the list compiles, and
// the web processes, which compile their own copy when the program's does
// not come, have the same budget.
constexpr uint64_t kMachineShare = 4;
// When the machine's memory cannot be told.
constexpr uint64_t kUnknownMachine = 4096 * kMegabyte;

uint64_t ReadLimit(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text) || text == "max") return UINT64_MAX;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return UINT64_MAX;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value == 0 ? UINT64_MAX : value;
}

// The lowest memory limit set on `group` or a group above it, in the
// hierarchy mounted at `mount`. In a container the group's path may not be
// seen from inside; the limits that are seen still count.
uint64_t LowestLimitAbove(const std::string& mount, std::string group,
                          const char* file) {
  uint64_t lowest = UINT64_MAX;
  for (;;) {
    lowest = std::min(lowest, ReadLimit(mount + group + "/" + file));
    if (group.empty() || group == "/") break;
    size_t slash = group.rfind('/');
    group.resize(slash == std::string::npos ? 0 : slash);
  }
  return lowest;
}

uint64_t ControlGroupLimit() {
  std::ifstream groups("/proc/self/cgroup");
  uint64_t lowest = UINT64_MAX;
  for (std::string line; std::getline(groups, line);) {
    // "0::/path" (the unified hierarchy) or "4:memory:/path".
    size_t first = line.find(':');
    size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    std::string group = line.substr(second + 1);
    if (controllers.empty()) {
      lowest = std::min(
          {lowest, LowestLimitAbove("/sys/fs/cgroup", group, "memory.max"),
           LowestLimitAbove("/sys/fs/cgroup/unified", group, "memory.max")});
    } else if (controllers == "memory") {
      lowest = std::min(lowest, LowestLimitAbove("/sys/fs/cgroup/memory", group,
                                                 "memory.limit_in_bytes"));
    }
  }
  return lowest;
}

}  // namespace

uint64_t CompileBudget::ForList(uint64_t list_bytes) const {
  uint64_t by_size = list_bytes > UINT64_MAX / per_list_byte
                         ? UINT64_MAX
                         : list_bytes * per_list_byte;
  return std::min(ceiling, std::max(floor, by_size));
}

CompileBudget CompileBudget::ForThisMachine() {
  uint64_t memory = MemoryForThisProgram();
  if (memory == 0) memory = kUnknownMachine;
  return CompileBudget{kFloor, kPerListByte, memory / kMachineShare};
}

uint64_t MemoryForThisProgram() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  uint64_t machine =
      pages > 0 && page_size > 0
          ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size)
          : 0;
  uint64_t group = ControlGroupLimit();
  if (machine == 0) return group == UINT64_MAX ? 0 : group;
  return std::min(machine, group);
}

std::string MegabytesText(uint64_t bytes) {
  return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

std::string OverBudgetReason(uint64_t budget) {
  return "compiling it would take more than the " + MegabytesText(budget) +
         " of memory a block list may take";
}

}  // namespace pipkin
