/*
 * Appends an address once a linear search of the list finds no equal entry.
 */
#include "browser/visited_addresses.h"

#include <algorithm>

namespace pipkin {

bool VisitedAddresses::Add(const std::string& address) {
  if (std::find(entries_.begin(), entries_.end(), address) != entries_.end()) {
    return false;
  }
  entries_.push_back(address);
  return true;
}

}  // namespace pipkin
