#include "addresscontrol/block_list_file.h"

#include <sys/stat.h>

#include <utility>

namespace pipkin {

BlockListFile::BlockListFile(std::string path) : path_(std::move(path)) {}

void BlockListFile::Refresh() {
  struct stat info;
  std::optional<FileState> state;
  if (stat(path_.c_str(), &info) == 0) {
    state = FileState{
        info.st_dev, info.st_ino, info.st_size,
        int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
  }
  if (loaded_ && state == state_) return;
  // The state is taken before the file is read: a save that lands while it
  // is being read changes the state again, and the next check reads anew.
  // The old list goes first, so that two lists never take memory together.
  list_ = BlockList();
  if (state) list_ = BlockList::FromFile(path_);
  state_ = state;
  loaded_ = true;
  ++generation_;
}

bool BlockListFile::IsBlocked(std::string_view address) {
  Refresh();
  return list_.IsBlocked(address);
}

uint64_t BlockListFile::Generation() {
  Refresh();
  return generation_;
}

}  // namespace pipkin
