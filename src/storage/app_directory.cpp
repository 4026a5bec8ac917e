#include "storage/app_directory.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace pipkin {

AppDirectory::AppDirectory(std::string dir) : dir_(std::move(dir)) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

AppDirectory AppDirectory::OfRunningProgram() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return AppDirectory(".");
  std::string exe(buffer, static_cast<size_t>(length));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return AppDirectory(".");
  return AppDirectory(slash == 0 ? "/" : exe.substr(0, slash));
}

std::string AppDirectory::DataPath(std::string_view literal) const {
  std::string tail(literal);
  std::replace(tail.begin(), tail.end(), '\\', '/');
  if (dir_ == "/" && !tail.empty() && tail.front() == '/') return tail;
  return dir_ + tail;
}

}  // namespace pipkin
