#ifndef PIPKIN_SURFLOG_RUN_IDENTITY_H_
#define PIPKIN_SURFLOG_RUN_IDENTITY_H_

#include <cstdint>
#include <string>

namespace pipkin {

// Which process a run of the browser is, told well enough that another
// process can see whether that run is still going: a process id alone
// comes back after a restart of the machine or when it wraps.
struct RunIdentity {
  std::string boot;     // the kernel's boot id
  int64_t process = 0;  // process id
  int64_t started = 0;  // the process's start, in clock ticks after boot
};

RunIdentity ThisProcessIdentity();
// The kernel's id of this boot of the machine.
std::string ThisBootId();

// True while the process `identity` names is alive.
bool IsRunning(const RunIdentity& identity);

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_RUN_IDENTITY_H_
