#ifndef PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
#define PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_

#include <functional>
#include <string>

#include "addresscontrol/block_list_file.h"
#include "storage/app_directory.h"

namespace pipkin {

// The check before every navigation: an address on the parent's block list
// "\nosurf.txt" is not loaded. The parent can switch the check off for the
// rest of the run.
class AddressControl {
 public:
  explicit AddressControl(const AppDirectory& app);

  // True while the parent has switched the check off; false at every start.
  bool address_control_stopped() const { return stopped_; }
  void SetAddressControlStopped(bool stopped) { stopped_ = stopped; }

  // False when the navigation's handling ends here: the check is switched
  // off, or the address is blocked, in which case `on_blocked` has run. True
  // when the address may load.
  bool CheckAddress(const std::string& address,
                    const std::function<void()>& on_blocked);

 private:
  bool stopped_ = false;
  BlockListFile block_list_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
