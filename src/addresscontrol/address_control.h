#ifndef PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
#define PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_

#include <functional>
#include <string>
#include <utility>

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
  void SetAddressControlStopped(bool stopped) {
    stopped_ = stopped;
    if (on_stopped_changed_) on_stopped_changed_(stopped);
  }
  // Told each time the flag is set, so that the web processes, which check
  // every request a page makes, follow it.
  void set_on_stopped_changed(std::function<void(bool)> observer) {
    on_stopped_changed_ = std::move(observer);
  }

  // False when the navigation's handling ends here: the check is switched
  // off, or the address is blocked, in which case `on_blocked` has run. True
  // when the address may load.
  bool CheckAddress(const std::string& address,
                    const std::function<void()>& on_blocked);

 private:
  bool stopped_ = false;
  std::function<void(bool)> on_stopped_changed_;
  BlockListFile block_list_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
