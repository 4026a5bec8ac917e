/*
 * Finds the processes below a root by reading /proc, adds up their memory and ends them.
 * ProcessTree takes one snapshot of all parent links and walks it down from the root; the two sums
 * then read each member's own files, so a tree is a list of pids as it stood at that moment, not a
 * live view. EndProcessTree uses the same walk to know whom to wait for.
 */
#include "support/process_tree.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace pipkin::bench {
namespace {

std::map<pid_t, pid_t> ParentsOfAllProcesses() {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // The command name may hold blanks and brackets; fields go on after the
    // last ')'.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Starts after the bracket and its blank: "7 (a b) S 3" leaves "S 3", so 7 gets parent 3.
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    parents[std::stoi(name)] = parent;
  }
  return parents;
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root) {
  std::map<pid_t, pid_t> parents = ParentsOfAllProcesses();
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, so grandchildren are found too: with 5 under 1 and 6 under
  // 5, root 1 gives 1, 5, 6. An index stays valid when push_back moves the storage.
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

long PssKilobytes(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
    rollup.ignore(1 << 20, '\n');
  }
  return 0;
}

double TreePssMegabytes(const std::vector<pid_t>& tree) {
  long kilobytes = 0;
  for (pid_t member : tree) kilobytes += PssKilobytes(member);
  return kilobytes / 1024.0;
}

double TreeOwnPssMegabytes(const std::vector<pid_t>& tree,
                           const std::string& own_directory) {
  long kilobytes = 0;
  for (pid_t member : tree) {
    std::ifstream smaps("/proc/" + std::to_string(member) + "/smaps");
    std::string line;
    bool counted = false;
    while (std::getline(smaps, line)) {
      if (line.starts_with("Pss:")) {
        if (counted) kilobytes += std::strtol(line.c_str() + 4, nullptr, 10);
        continue;
      }
      // A mapping's header: "start-end perms offset dev inode [path]"; the
      // lines that follow it are "Key: value".
      size_t colon = line.find(':');
      size_t space = line.find(' ');
      // A header has its first blank before the colon of its dev field; in "Pss:  12 kB" the colon
      // comes first.
      if (colon == std::string::npos || space < colon) {
        size_t path = line.find('/');
        std::string_view file = path == std::string::npos
                                    ? ""
                                    : std::string_view(line).substr(path);
        // Holds for the value lines up to the next header. Mappings without a slash, such as
        // [heap], count as own.
        counted = file.empty() || file.starts_with(own_directory) ||
                  file.starts_with("/dev/shm/") ||
                  file.starts_with("/memfd:") || file.starts_with("/SYSV");
      }
    }
  }
  return kilobytes / 1024.0;
}

void EndProcessTree(pid_t root) {
  // Taken before the signal: once the root is gone its children get another parent and could not
  // be found from it.
  std::vector<pid_t> tree = ProcessTree(root);
  kill(root, SIGTERM);
  int status = 0;
  // Reaps the root; as a zombie it would still answer signal 0 below and seem alive.
  waitpid(root, &status, 0);
  for (int i = 0; i < 100; ++i) {
    bool alive = false;
    for (pid_t member : tree) alive |= kill(member, 0) == 0;
    if (!alive) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (pid_t member : tree) kill(member, SIGKILL);
}

}  // namespace pipkin::bench
