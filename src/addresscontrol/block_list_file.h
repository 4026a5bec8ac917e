#ifndef PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_
#define PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "addresscontrol/block_list.h"

namespace pipkin {

// The block list file as the address check sees it: a list saved by the
// parent acts at the very next check, while an unchanged list is not read
// again. Whether the file changed is told by its identity (device and
// inode), size and modification time to the nanosecond, from one stat()
// per check. A missing file blocks nothing.
class BlockListFile {
 public:
  explicit BlockListFile(std::string path);

  bool IsBlocked(std::string_view address);

  // Changes whenever the list is read anew, so that a verdict kept from an
  // earlier check can tell it still stands.
  uint64_t Generation();

 private:
  struct FileState {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified_ns;
    bool operator==(const FileState&) const = default;
  };

  void Refresh();

  std::string path_;
  bool loaded_ = false;
  uint64_t generation_ = 0;
  std::optional<FileState> state_;  // of the file compiled; none: missing
  BlockList list_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_
