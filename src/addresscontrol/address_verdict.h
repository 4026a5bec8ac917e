#ifndef PIPKIN_ADDRESSCONTROL_ADDRESS_VERDICT_H_
#define PIPKIN_ADDRESSCONTROL_ADDRESS_VERDICT_H_

#include <functional>
#include <string_view>

#include "addresscontrol/address_bounds.h"

namespace pipkin {

// What the rule says of one address.
enum class AddressCheck {
  kAllowed,         // the address may load
  kBlocked,         // the disk or the block list refuses it
  kControlStopped,  // the parent has switched the check off: it loads unseen
};

// What the rule asks of the list in force, each only once it comes to it,
// so that the program's own pages never wait for a list: whether it blocks
// the address (a list that cannot be used blocks all), and whether a grant
// of the parent's in force lets the address through all the same.
struct ListQuestions {
  std::function<bool(std::string_view address)> blocks;
  std::function<bool(std::string_view address)> granted;
};

// The one rule for an address, wherever it is asked: before a navigation,
// and for each request a page makes.
// - The disk (`reach` kOutOfBounds) is refused whatever the switch or the
//   list say: reading it would show the list, the log and the settings.
// - While the parent has the control off, every other address loads without
//   a look at the list, the program's own pages as much as the web: none of
//   them is taken as checked.
// - The program's own pages are allowed whatever the list says.
// - Then the list, where a grant in force is an exception that ends by
//   itself.
AddressCheck AddressVerdict(std::string_view address, AddressReach reach,
                            bool control_stopped, const ListQuestions& list);

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_ADDRESS_VERDICT_H_
