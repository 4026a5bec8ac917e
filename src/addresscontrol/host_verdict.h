#ifndef PIPKIN_ADDRESSCONTROL_HOST_VERDICT_H_
#define PIPKIN_ADDRESSCONTROL_HOST_VERDICT_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "addresscontrol/block_list.h"

namespace pipkin {

// What a block list says of all the addresses of one host at once, for a
// check that sees the host and nothing more (a tunnel asked for by name and
// port, before any address inside it is known).
enum class HostVerdict {
  kAllowed,  // no address on the host is blocked
  kBlocked,  // every address on the host is blocked
  kDepends,  // some may be and some not: only the whole address can tell
};

// The host verdicts of one list in force. "Every address" is meant as the
// list means it: whatever path, query or keyword an address carries, no
// exception of the list can let it through. A verdict leans to kDepends
// when it cannot be sure, never to kBlocked or kAllowed.
class HostVerdicts {
 public:
  // `list` as BlockListFile::ListInForce gives it, which the caller keeps
  // in force while this lives; none blocks every host.
  explicit HostVerdicts(const BlockList* list) : list_(list) {}

  // Of the addresses on `host` (as an address or a tunnel request names
  // it) at `port` with any of `schemes` (lower case).
  HostVerdict Of(std::string_view host, int port,
                 std::span<const std::string_view> schemes);

 private:
  HostVerdict OfScheme(std::string_view host, int port,
                       std::string_view scheme);

  const BlockList* list_;
  // Whether any keyword entry blocks, or is an exception: read once from
  // the whole list, which may hold a million of them.
  struct Keywords {
    bool block = false;
    bool exception = false;
  };
  std::optional<Keywords> keywords_;
  // A page asks for the same few hosts again and again.
  std::unordered_map<std::string, HostVerdict> known_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_HOST_VERDICT_H_
