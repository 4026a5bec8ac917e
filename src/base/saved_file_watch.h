#ifndef PIPKIN_BASE_SAVED_FILE_WATCH_H_
#define PIPKIN_BASE_SAVED_FILE_WATCH_H_

#include <gio/gio.h>

#include <functional>
#include <string>

#include "base/gobject_ptr.h"

namespace pipkin {

// Tells `on_saved`, from the main loop, each time the file at `path` has
// been saved, whether written in place, renamed over or removed: once a
// save, not at every write of it.
class SavedFileWatch {
 public:
  SavedFileWatch(const std::string& path, std::function<void()> on_saved);
  SavedFileWatch(const SavedFileWatch&) = delete;
  SavedFileWatch& operator=(const SavedFileWatch&) = delete;

 private:
  std::function<void()> on_saved_;
  GObjectPtr<GFileMonitor> monitor_;
  SignalConnection changed_;
};

}  // namespace pipkin

#endif  // PIPKIN_BASE_SAVED_FILE_WATCH_H_
