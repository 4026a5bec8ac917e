#ifndef PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
#define PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_

#include <functional>
#include <string>
#include <utility>

#include "addresscontrol/block_list_file.h"
#include "addresscontrol/compiled_list_cache.h"
#include "base/saved_file_watch.h"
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
//
// The list is compiled into `compiled_list_directory`, where the web
// processes map it too. The compile of the list as it stands starts with
// the control, on a thread of its own; a check, or a save, that needs a
// compile still under way waits for it while the main loop goes on running,
// so that the windows go on drawing and answering. A list changed by
// another program is compiled as soon as it is written, so that the web
// processes find its image rather than compiling one of their own.
class AddressControl {
 public:
  explicit AddressControl(
      const AppDirectory& app,
      std::string compiled_list_directory = CompiledListDirectory());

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

  // Puts the block list as the file holds it now in force, after a save:
  // returns once the next check uses it.
  void PutSavedListInForce() { block_list_.Update(); }
  // Whether the list in force is the one the file holds now; waits for
  // nothing.
  bool SavedListInForce() { return block_list_.IsCurrent(); }

 private:
  bool stopped_ = false;
  std::function<void(bool)> on_stopped_changed_;
  BlockListFile block_list_;
  SavedFileWatch list_watch_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
