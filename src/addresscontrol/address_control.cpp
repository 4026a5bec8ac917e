#include "addresscontrol/address_control.h"

namespace pipkin {

AddressControl::AddressControl(const AppDirectory& app)
    : block_list_(app.DataPath("\\nosurf.txt")) {}

AddressCheck AddressControl::CheckAddress(const std::string& address) {
  if (stopped_) return AddressCheck::kControlStopped;
  if (block_list_.IsBlocked(address)) return AddressCheck::kBlocked;
  return AddressCheck::kAllowed;
}

}  // namespace pipkin
