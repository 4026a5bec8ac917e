#ifndef PIPKIN_WEBVIEW_WEB_ENGINE_H_
#define PIPKIN_WEBVIEW_WEB_ENGINE_H_

#include <webkit2/webkit2.h>

#include <string>

#include "webview/gobject_ptr.h"

namespace pipkin {

// The program's one web context: where website data lives, the web-process
// sandbox, the refusal of file downloads, and the extension that checks
// every request a page makes against the block list.
class WebEngine {
 public:
  struct Options {
    std::string data_directory;
    std::string cache_directory;
    // Directories the sandboxed web process may read: the program's own
    // pages are loaded from the application directory.
    std::string readable_directory;
    // The folder of the program's web-process extension; empty: pages load
    // without it and only navigations are checked.
    std::string web_extension_directory = {};
    // What the extension checks with: the block list file and the directory
    // of the program's own pages, which are never blocked.
    std::string block_list_file = {};
    std::string own_pages_directory = {};
  };

  // Website data under $XDG_DATA_HOME/moravik-pipkin and
  // $XDG_CACHE_HOME/moravik-pipkin; the extension from the folder
  // "webextension" beside the running program.
  static Options ForCurrentUser(const std::string& app_directory);

  explicit WebEngine(const Options& options);
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  WebKitWebContext* context() const { return context_.get(); }

  // Tells the web processes, running and still to come, that the parent
  // switched the address control off (true) or on again.
  void SetAddressControlStopped(bool stopped);

 private:
  GVariant* InitializationData() const;
  static void OnInitializeWebExtensions(WebKitWebContext* context,
                                        gpointer self);

  Options options_;
  bool address_control_stopped_ = false;
  GObjectPtr<WebKitWebContext> context_;
  SignalConnection download_started_;
  SignalConnection initialize_web_extensions_;
};

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_WEB_ENGINE_H_
