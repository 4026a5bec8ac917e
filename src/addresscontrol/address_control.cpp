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
  GObjectPtr<GFile> list = GObjectPtr<GFile>::Adopt(
      g_file_new_for_path(app.DataPath("\\nosurf.txt").c_str()));
  list_monitor_ = GObjectPtr<GFileMonitor>::Adopt(g_file_monitor_file(
      list.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
  if (!list_monitor_) return;
  list_changed_ = SignalConnection(
      list_monitor_.get(), "changed",
      G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event,
                     gpointer self) {
        // A file written in place raises a change at every write and a
        // hint once it is done; an attribute alone changes no entry.
        if (event == G_FILE_MONITOR_EVENT_CHANGED ||
            event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) {
          return;
        }
        static_cast<AddressControl*>(self)->block_list_.Prepare();
      }),
      this);
}

AddressCheck AddressControl::CheckAddress(const std::string& address) {
  if (stopped_) return AddressCheck::kControlStopped;
  if (block_list_.IsBlocked(address)) return AddressCheck::kBlocked;
  return AddressCheck::kAllowed;
}

}  // namespace pipkin
