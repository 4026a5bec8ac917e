#include "base/saved_file_watch.h"

#include <utility>

namespace pipkin {

SavedFileWatch::SavedFileWatch(const std::string& path,
                               std::function<void()> on_saved)
    : on_saved_(std::move(on_saved)) {
  GObjectPtr<GFile> file =
      GObjectPtr<GFile>::Adopt(g_file_new_for_path(path.c_str()));
  monitor_ = GObjectPtr<GFileMonitor>::Adopt(g_file_monitor_file(
      file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
  if (!monitor_) return;
  changed_ =
      SignalConnection(monitor_.get(), "changed",
                       G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*,
                                      GFileMonitorEvent event, gpointer self) {
                         // A file written in place raises a change at every
                         // write and a hint once it is done; an attribute alone
                         // changes nothing in it.
                         if (event == G_FILE_MONITOR_EVENT_CHANGED ||
                             event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) {
                           return;
                         }
                         static_cast<SavedFileWatch*>(self)->on_saved_();
                       }),
                       this);
}

}  // namespace pipkin
