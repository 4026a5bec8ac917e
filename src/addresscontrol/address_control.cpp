#include "addresscontrol/address_control.h"

#include <utility>

namespace pipkin {
namespace {
constexpr char kBlockList[] = "\\nosurf.txt";
}  // namespace

AddressControl::AddressControl(const AppDirectory& app,
                               std::string compiled_list_directory)
    : block_list_(app.DataPath(kBlockList), std::move(compiled_list_directory),
                  BlockListFile::Role::kWriter,
                  BlockListFile::Waiting::kRunningMainLoop),
      list_watch_(app.DataPath(kBlockList), [this] { block_list_.Prepare(); }) {
  block_list_.Prepare();
}

AddressCheck AddressControl::CheckAddress(const std::string& address) {
  if (stopped_) return AddressCheck::kControlStopped;
  if (block_list_.IsBlocked(address)) return AddressCheck::kBlocked;
  return AddressCheck::kAllowed;
}

}  // namespace pipkin
