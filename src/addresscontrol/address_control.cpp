#include "addresscontrol/address_control.h"

#include <utility>

namespace pipkin {

AddressControl::AddressControl(const AppDirectory& app,
                               std::string compiled_list_directory)
    : block_list_(app.DataPath("\\nosurf.txt"),
                  std::move(compiled_list_directory),
                  BlockListFile::Role::kWriter,
                  BlockListFile::Waiting::kRunningMainLoop) {
  block_list_.Prepare();
}

AddressCheck AddressControl::CheckAddress(const std::string& address) {
  if (stopped_) return AddressCheck::kControlStopped;
  if (block_list_.IsBlocked(address)) return AddressCheck::kBlocked;
  return AddressCheck::kAllowed;
}

}  // namespace pipkin
