/*
 * Finds the line to name for a refused address by compiling small parts of a list and asking each
 * for its verdict. Find looks among its recent answers first; failing that, SearchFile reads a
 * file in pieces and FindBlockingLine narrows a blocking piece down to one line. The recent
 * answers are a list, newest first, and a map of iterators into it, and the two must change
 * together.
 */
#include "addresscontrol/blocking_line.h"

#include <sys/stat.h>

#include <vector>

#include "addresscontrol/block_list.h"
#include "storage/text_line_file.h"

namespace pipkin {
namespace {

// Lines compiled together while looking; small enough that a piece costs
// little memory.
constexpr size_t kPieceLines = 4096;
constexpr size_t kRecentAnswers = 64;

bool Blocks(std::vector<std::string>::const_iterator begin,
            std::vector<std::string>::const_iterator end,
            std::string_view address) {
  return BlockList(std::vector<std::string>(begin, end)).IsBlocked(address);
}

}  // namespace

std::string FindBlockingLine(const std::vector<std::string>& lines,
                             std::string_view address) {
  auto begin = lines.begin();
  auto end = lines.end();
  if (!Blocks(begin, end, address)) return {};
  // Halves: the first half that blocks on its own holds the first line.
  while (end - begin > 1) {
    // The range from begin to end blocks the address at every turn. With eight lines of which only
    // the third blocks, it shrinks from 0-8 to 0-4, 2-4 and 2-3, and lines[2] is returned.
    auto middle = begin + (end - begin) / 2;
    if (Blocks(begin, middle, address)) {
      end = middle;
    } else if (Blocks(middle, end, address)) {
      begin = middle;
    } else {
      // Only lines of both halves together block it (an exception in one
      // that another line overrides): no one line does.
      return {};
    }
  }
  return *begin;
}

std::string BlockingLineFinder::Find(std::string_view address) {
  struct stat info;
  FileState state;
  if (stat(list_path_.c_str(), &info) == 0) {
    state = {static_cast<long long>(info.st_size),
             static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                 info.st_mtim.tv_nsec,
             static_cast<unsigned long long>(info.st_ino)};
  }
  // A failed stat() leaves the default state, so answers are kept while the file stays missing
  // too.
  if (!(state == state_)) {
    state_ = state;
    recent_by_address_.clear();
    recent_.clear();
  }
  if (auto found = recent_by_address_.find(address);
      found != recent_by_address_.end()) {
    // splice moves the node without copying it, so the map's iterator and key stay valid.
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->second;
  }

  std::string line = SearchFile(list_path_, address);
  for (size_t i = 0; line.empty() && i < system_.paths.size(); ++i) {
    line = SearchFile(system_.paths[i], address);
    if (!line.empty()) line = system_.paths[i] + ": " + line;
  }

  recent_.emplace_front(std::string(address), line);
  // The key views the string inside the list node, not the caller's address, which may not outlive
  // this call.
  recent_by_address_[recent_.front().first] = recent_.begin();
  if (recent_.size() > kRecentAnswers) {
    // The map entry goes first, since its key points into the node that pop_back destroys.
    recent_by_address_.erase(recent_.back().first);
    recent_.pop_back();
  }
  return line;
}

std::string BlockingLineFinder::SearchFile(const std::string& path,
                                           std::string_view address) {
  std::string line;
  std::vector<std::string> piece;
  size_t count = 0;
  bool too_long = false;
  auto search_piece = [&] {
    if (line.empty() && !piece.empty()) line = FindBlockingLine(piece, address);
    piece.clear();
  };
  ForEachLine(path, [&](std::string_view text) {
    if (++count > max_lines_) {
      too_long = true;
      return false;
    }
    piece.emplace_back(text);
    if (piece.size() == kPieceLines) search_piece();
    return line.empty();
  });
  // Searches the lines left over after the last full piece.
  search_piece();
  if (too_long) line.clear();
  return line;
}

}  // namespace pipkin
