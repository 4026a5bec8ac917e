// PLACEHOLDER (lead): replaced by the real matcher's header.
#ifndef PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_
#define PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_
#include <string>
#include <string_view>

#include "storage/text_line_file.h"
namespace pipkin {
class BlockListFile {
 public:
  explicit BlockListFile(std::string path) : path_(std::move(path)) {}
  bool IsBlocked(std::string_view address) {
    for (const std::string& line : ReadAllLines(path_)) {
      if (!line.empty() && address.find(line) != std::string_view::npos)
        return true;
    }
    return false;
  }

 private:
  std::string path_;
};
}  // namespace pipkin
#endif
