#ifndef PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
#define PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_

#include <functional>
#include <string>
#include <utility>

#include "addresscontrol/block_list_file.h"
#include "storage/app_directory.h"

namespace pipkin {

// What the check says of one navigation.
enum class AddressCheck {
  kAllowed,         // the address may load
  kBlocked,         // the address is on the block list
  kControlStopped,  // the parent has switched the check off
};

// The check before every navigation: an address on the parent's block list
// "\nosurf.txt" is not loaded. The parent can switch the check off for the
// rest of the run.
class AddressControl {
 public:
  explicit AddressControl(const AppDirectory& app);

  // True while the parent has switched the check off; false at every start.
  bool address_control_stopped() const { return stopped_; }
  void SetAddressControlStopped(bool stopped) {
    stopped_ = stopped;
    if (on_stopped_changed_) on_stopped_changed_(stopped);
  }
  // Told each time the flag is set, so that the web processes, which check
  // every request a page makes, follow it.
  void set_on_stopped_changed(std::function<void(bool)> observer) {
    on_stopped_changed_ = std::move(observer);
  }

  // A stopped control scans nothing, so it cannot tell whether the address
  // is listed.
  AddressCheck CheckAddress(const std::string& address);

 private:
  bool stopped_ = false;
  std::function<void(bool)> on_stopped_changed_;
  BlockListFile block_list_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
