// pipkin-blocklist LISTFILE: tells, for every address read from standard
// input, whether the block list LISTFILE blocks it, so that a parent can try
// a list before the child meets it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "addresscontrol/block_list.h"

namespace {

// The matcher reads a missing file as an empty list, which suits the
// browser; here a mistyped name must be told apart from a list that blocks
// nothing.
bool CheckReadable(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  int error = errno;
  if (fd >= 0) {
    struct stat info;
    error = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    close(fd);
  }
  if (error == 0) return true;
  std::fprintf(stderr, "pipkin-blocklist: cannot read %s: %s\n", path,
               std::strerror(error));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pipkin-blocklist LISTFILE < ADDRESSES\n");
    return 2;
  }
  if (!CheckReadable(argv[1])) return 2;
  pipkin::BlockList list = pipkin::BlockList::FromFile(argv[1]);

  std::ios::sync_with_stdio(false);
  // A parent typing addresses wants each answer at once; a piped file is
  // answered in one go.
  bool interactive = isatty(STDIN_FILENO);
  std::cin.tie(interactive ? &std::cout : nullptr);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << (list.IsBlocked(line) ? "blocked\t" : "allowed\t") << line
              << '\n';
    if (interactive) std::cout.flush();
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
