#include "addresscontrol/address_control.h"

namespace pipkin {

AddressControl::AddressControl(const AppDirectory& app)
    : block_list_(app.DataPath("\\nosurf.txt")) {}

bool AddressControl::CheckAddress(const std::string& address,
                                  const std::function<void()>& on_blocked) {
  if (stopped_) return false;
  if (block_list_.IsBlocked(address)) {
    on_blocked();
    return false;
  }
  return true;
}

}  // namespace pipkin
