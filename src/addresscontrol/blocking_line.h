#ifndef PIPKIN_ADDRESSCONTROL_BLOCKING_LINE_H_
#define PIPKIN_ADDRESSCONTROL_BLOCKING_LINE_H_

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "addresscontrol/system_lists.h"

namespace pipkin {

// Which line of a block list refuses an address, for the parent's record:
// the matcher answers only yes or no. The first line that blocks the
// address on its own is found by compiling the list a piece at a time, so
// it costs about one compile of the list and little memory. Only the first
// `max_lines` lines of a list are searched. Not thread-safe.
//
// Where no line of the account's own list does, the lists for every
// account (SystemLists) are searched, and their line is named with its
// file: "/etc/pipkin/nosurf.d/school.txt: games".
class BlockingLineFinder {
 public:
  explicit BlockingLineFinder(std::string list_path, size_t max_lines = 100000,
                              SystemLists system = FindSystemLists())
      : list_path_(std::move(list_path)),
        max_lines_(max_lines),
        system_(std::move(system)) {}

  // The line as the file holds it; empty when no line blocks the address
  // on its own, or the list is too long or cannot be read.
  std::string Find(std::string_view address);

 private:
  // The first line of the file that blocks the address on its own.
  std::string SearchFile(const std::string& path, std::string_view address);

  std::string list_path_;
  size_t max_lines_;
  SystemLists system_;
  // The last answers, for the list as it stood then: a page refused once
  // is refused again and again.
  struct FileState {
    long long size = -1;
    long long modified_ns = -1;
    unsigned long long inode = 0;
    bool operator==(const FileState&) const = default;
  };
  FileState state_;
  std::list<std::pair<std::string, std::string>> recent_;
  std::unordered_map<std::string_view,
                     std::list<std::pair<std::string, std::string>>::iterator>
      recent_by_address_;
};

// The first of `lines` that blocks `address` on its own; empty when none
// does.
std::string FindBlockingLine(const std::vector<std::string>& lines,
                             std::string_view address);

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_BLOCKING_LINE_H_
