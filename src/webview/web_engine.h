#ifndef PIPKIN_WEBVIEW_WEB_ENGINE_H_
#define PIPKIN_WEBVIEW_WEB_ENGINE_H_

#include <webkit2/webkit2.h>

#include <string>

#include "webview/gobject_ptr.h"

namespace pipkin {

// The program's one web context: where website data lives, the web-process
// sandbox, and the refusal of file downloads.
class WebEngine {
 public:
  struct Options {
    std::string data_directory;
    std::string cache_directory;
    // Directories the sandboxed web process may read: the program's own
    // pages are loaded from the application directory.
    std::string readable_directory;
  };

  // Website data under $XDG_DATA_HOME/moravik-pipkin and
  // $XDG_CACHE_HOME/moravik-pipkin.
  static Options ForCurrentUser(const std::string& app_directory);

  explicit WebEngine(const Options& options);
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  WebKitWebContext* context() const { return context_.get(); }

 private:
  GObjectPtr<WebKitWebContext> context_;
  SignalConnection download_started_;
};

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_WEB_ENGINE_H_
