/*
 * Tests one address in a fixed order where the first match decides, so the list is asked only
 * about web addresses while the control is on.
 */
#include "addresscontrol/address_verdict.h"

namespace pipkin {

AddressCheck AddressVerdict(std::string_view address, AddressReach reach,
                            bool control_stopped, const ListQuestions& list) {
  if (reach == AddressReach::kOutOfBounds) return AddressCheck::kBlocked;
  if (control_stopped) return AddressCheck::kControlStopped;
  if (reach == AddressReach::kOwnPage) return AddressCheck::kAllowed;
  // Without a granted function, no exception applies.
  if (list.blocks(address) && !(list.granted && list.granted(address))) {
    return AddressCheck::kBlocked;
  }
  return AddressCheck::kAllowed;
}

}  // namespace pipkin
