#ifndef PIPKIN_WEBEXTENSION_POLICY_MESSAGE_H_
#define PIPKIN_WEBEXTENSION_POLICY_MESSAGE_H_

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "addresscontrol/block_list_file.h"

namespace pipkin {

// What the program tells its web processes to check with, besides the
// list's file, in the form of extension_messages::kPolicyType.
struct FilterPolicy {
  // Counted from 1 by the program, one more at each change.
  uint64_t version = 0;
  bool address_control_stopped = false;
  // The parent's grants in force, in the grants file's form.
  std::string grants_text;
  // None while the program has no list in force yet.
  std::optional<ListAnnouncement> list;
  bool operator==(const FilterPolicy&) const = default;
};

// A floating reference, for the call it is given to.
GVariant* FilterPolicyVariant(const FilterPolicy& policy);
// None when `variant` is not of that form.
std::optional<FilterPolicy> ReadFilterPolicy(GVariant* variant);

}  // namespace pipkin

#endif  // PIPKIN_WEBEXTENSION_POLICY_MESSAGE_H_
