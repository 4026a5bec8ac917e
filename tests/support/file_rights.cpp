#include "support/file_rights.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace pipkin::testing {
namespace {

// Root's powers over file rights: to read any file, and to read and search
// any directory (and to write any).
constexpr unsigned kFileRightPowers[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// Sets or clears the powers in this thread's effective set; its permitted
// set keeps them, so that they can be taken up again.
bool SetEffective(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (unsigned power : kFileRightPowers) {
    __u32 bit = 1u << (power % 32);
    if (on) {
      data[power / 32].effective |= bit;
    } else {
      data[power / 32].effective &= ~bit;
    }
  }
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

FileRightsHold::FileRightsHold() {
  if (geteuid() != 0) return;
  lowered_ = SetEffective(false);
  holding_ = lowered_;
}

FileRightsHold::~FileRightsHold() {
  if (lowered_) SetEffective(true);
}

void WriteUnreadable(const std::string& path, const std::string& bytes) {
  WriteBytes(path, bytes);
  chmod(path.c_str(), 0);
}

}  // namespace pipkin::testing
