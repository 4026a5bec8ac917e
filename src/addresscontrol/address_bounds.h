#ifndef PIPKIN_ADDRESSCONTROL_ADDRESS_BOUNDS_H_
#define PIPKIN_ADDRESSCONTROL_ADDRESS_BOUNDS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pipkin {

// Where an address leads, before any block list is read. The disk of the
// machine is out of a child's reach whatever the list says: it holds the
// list itself, the surf log and the parent's settings.
enum class AddressReach {
  kWeb,          // not a file on this machine: the block list decides
  kOwnPage,      // the program's own pages: never blocked
  kOutOfBounds,  // any other file or directory: always refused
};

// The local path a file: address names, percent-escapes decoded and dot
// segments resolved the way the file system would; nothing when the address
// is not a file: address. An address with a host other than "localhost", or
// with an escaped NUL, gives an empty path, which lies nowhere.
std::optional<std::string> LocalPathOfAddress(std::string_view address);

// By the text alone: a file: address is an own page when its path lies in
// `own_pages_directory` (an absolute path) or is that directory.
AddressReach ReachOfAddress(std::string_view address,
                            std::string_view own_pages_directory);

// ReachOfAddress, and a link on the disk that leads out of the own pages
// directory makes the address out of bounds too.
class AddressBounds {
 public:
  explicit AddressBounds(std::string own_pages_directory)
      : own_pages_(std::move(own_pages_directory)) {}

  AddressReach Reach(std::string_view address) const;

 private:
  std::string own_pages_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_ADDRESS_BOUNDS_H_
