#include "surflog/run_identity.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace pipkin {
namespace {

// The 22nd field of /proc/PID/stat; 0 when the process is not there. The
// second field, the command in parentheses, may hold blanks and
// parentheses of its own: the fields after it are counted from its last
// ")".
int64_t StartTicks(int64_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)),
                   std::istreambuf_iterator<char>());
  size_t end_of_command = stat.rfind(')');
  if (end_of_command == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end_of_command + 1));
  std::string field;
  // State is field 3; the start time is 19 fields further.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index != 22) continue;
    int64_t ticks = 0;
    std::from_chars(field.data(), field.data() + field.size(), ticks);
    return ticks;
  }
  return 0;
}

}  // namespace

RunIdentity ThisProcessIdentity() {
  int64_t process = getpid();
  return RunIdentity{ThisBootId(), process, StartTicks(process)};
}

std::string ThisBootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(file, id);
  return id;
}

bool IsRunning(const RunIdentity& identity) {
  if (identity.process <= 0 || identity.boot.empty()) return false;
  if (identity.boot != ThisBootId()) return false;
  int64_t started = StartTicks(identity.process);
  return started != 0 && started == identity.started;
}

}  // namespace pipkin
