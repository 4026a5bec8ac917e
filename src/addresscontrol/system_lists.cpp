/*
 * Gathers the "*.txt" files of a directory, sorted, with a fingerprint of their names and states.
 * All names are read first, then each file is checked with stat() and a trial open. A name stat()
 * finds missing is skipped; another failure sets the problem and returns at once. Files before the
 * bad one stay in the result, so look at the problem first.
 */
#include "addresscontrol/system_lists.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "storage/app_directory.h"
#include "storage/regular_file.h"

namespace pipkin {
namespace {

constexpr std::string_view kListEnd = ".txt";

std::string Unreadable(const std::string& path, const std::string& reason) {
  return "it takes in " + path + ", which cannot be read (" + reason + ")";
}

}  // namespace

std::string SystemListsDirectory() {
  return std::string(kSystemConfigDirectory) + "/nosurf.d";
}

SystemLists FindSystemLists(const std::string& directory) {
  SystemLists lists;
  DIR* dir = opendir(directory.c_str());
  if (!dir) {
    if (errno != ENOENT) {
      lists.problem = Unreadable(directory, std::strerror(errno));
    }
    return lists;
  }
  std::vector<std::string> names;
  // readdir() gives null both at the end and on an error; only errno tells them apart, so it is
  // zeroed before each call.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    // Hidden files are an editor's or a package manager's, not lists.
    if (name.size() > kListEnd.size() && name.ends_with(kListEnd) &&
        !name.starts_with(".")) {
      names.emplace_back(name);
    }
    errno = 0;
  }
  // Kept before closedir(), which may set errno itself.
  int read_error = errno;
  closedir(dir);
  if (read_error != 0) {
    lists.problem = Unreadable(directory, std::strerror(read_error));
    return lists;
  }
  // readdir() promises no order; unsorted, the same files could give another fingerprint.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = directory + "/" + name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      // Removed while the directory was read: it is no list now.
      if (errno == ENOENT) continue;
      lists.problem = Unreadable(path, std::strerror(errno));
      return lists;
    }
    // stat() follows links, so a link to a regular file passes, while a directory named "x.txt" is
    // a problem, not skipped.
    if (!S_ISREG(info.st_mode)) {
      lists.problem = Unreadable(path, KindReason(info.st_mode));
      return lists;
    }
    // Opened as the compile opens it: the right to read is the process's
    // own, which access() does not ask of root.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      lists.problem = Unreadable(path, std::strerror(errno));
      return lists;
    }
    close(fd);
    char state[160];
    // No file name holds a slash, so it parts name from state.
    std::snprintf(state, sizeof state, "/%ju-%ju-%jd-%jd.%09ld-%o-%ju;",
                  static_cast<uintmax_t>(info.st_dev),
                  static_cast<uintmax_t>(info.st_ino),
                  static_cast<intmax_t>(info.st_size),
                  static_cast<intmax_t>(info.st_mtim.tv_sec),
                  info.st_mtim.tv_nsec, static_cast<unsigned>(info.st_mode),
                  static_cast<uintmax_t>(info.st_uid));
    lists.fingerprint += name + state;
    lists.paths.push_back(std::move(path));
  }
  return lists;
}

}  // namespace pipkin
