#ifndef PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
#define PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addresscontrol/address_bounds.h"
#include "addresscontrol/address_verdict.h"
#include "addresscontrol/block_list_file.h"
#include "addresscontrol/compiled_list_cache.h"
#include "addresscontrol/grants.h"
#include "base/saved_file_watch.h"
#include "storage/family_store.h"

namespace pipkin {

// The check before every navigation: an address on the parent's block list
// is not loaded. The parent can switch the check off for the
// rest of the run.
//
// The list is compiled into `compiled_list_directory`, where the web
// processes map it too. The compile of the list as it stands starts with
// the control, on a thread of its own; a check, or a save, that needs a
// compile still under way waits for it while the main loop goes on running,
// so that the windows go on drawing and answering. A list changed by
// another program is compiled as soon as it is written, and put in force
// with no check asked, so that the web processes and the connection gate
// follow it at once.
//
// A list that cannot be read, or is past its compile's budget, blocks
// every address: the program's own pages, which the caller lets through
// before the check, are all that still load.
class AddressControl {
 public:
  explicit AddressControl(
      const FamilyStore& family_files,
      // Empty: CompiledListDirectoryOf(family_files).
      std::string compiled_list_directory = {},
      CompileBudget budget = CompileBudget::ForThisMachine());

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

  // The verdict of AddressVerdict for a navigation to `address`, of the
  // `reach` that the caller's bounds of the disk give it, with the parent's
  // `grants` as they stand at `now` (seconds since 1970). A stopped control
  // scans nothing, so it cannot tell whether the address is listed.
  AddressCheck CheckAddress(const std::string& address,
                            AddressReach reach = AddressReach::kWeb,
                            const std::vector<Grant>& grants = {},
                            int64_t now = 0);

  // Puts the block list as the file holds it now in force, after a save:
  // returns once the next check uses it.
  void PutSavedListInForce() { block_list_.Update(); }
  // Whether the list in force is the one the file holds now; waits for
  // nothing.
  bool SavedListInForce() { return block_list_.IsCurrent(); }

  // What keeps the list in force from being the file's, so that the child
  // and the parent can be told why everything is blocked. Waits for
  // nothing.
  ListStatus BlockListStatus() { return block_list_.Status(); }
  // Told, from the main loop, each time that changes: once the list's
  // compile at the start ends, and after each save.
  void set_on_list_status_changed(std::function<void()> observer) {
    block_list_.set_on_status_changed(std::move(observer));
  }
  // The one owner of the list in force: its watch of the file, its
  // compiles, and its word to every other check of the list (the
  // connection gate, the web processes) that a list is now in force, which
  // they follow rather than the file. None before the first is in force.
  std::optional<ListAnnouncement> ListInForce() const {
    return block_list_.Announcement();
  }
  // Told, from the main loop, each time a list is put in force: before a
  // check or a save that waited for it returns.
  void set_on_list_in_force(
      std::function<void(const ListAnnouncement&)> observer) {
    block_list_.set_on_put_in_force(std::move(observer));
  }
  const std::string& block_list_path() const { return path_; }

 private:
  bool stopped_ = false;
  std::function<void(bool)> on_stopped_changed_;
  std::string path_;
  BlockListFile block_list_;
  SavedFileWatch list_watch_;
};

// What the parent is told of a list that could be read but is not used,
// and why: empty for a list in force, or one that cannot be read (the
// reader of the file tells that).
std::string ListNotUsedMessage(const std::string& path,
                               const ListStatus& status);

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_ADDRESS_CONTROL_H_
