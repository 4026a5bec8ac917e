#ifndef PIPKIN_WEBVIEW_WEB_ENGINE_H_
#define PIPKIN_WEBVIEW_WEB_ENGINE_H_

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/saved_file_watch.h"
#include "storage/app_directory.h"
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
    // Where the program writes the list's compiled images, which the
    // extension maps read-only; empty: each web process compiles the list.
    std::string compiled_list_directory = {};
  };

  // Website data under $XDG_DATA_HOME/moravik-pipkin and
  // $XDG_CACHE_HOME/moravik-pipkin, compiled block lists under
  // $XDG_CACHE_HOME/pipkin; the extension from the folder "webextension"
  // beside the running program; the block list where `app` keeps the
  // family's files.
  static Options ForCurrentUser(const AppDirectory& app);

  explicit WebEngine(const Options& options);
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;
  ~WebEngine();

  // Every view of the engine is given to it once, so that the WebSocket
  // filter of the list applies to its pages and their workers.
  void AttachView(WebKitWebView* view);
  // The rules of the WebSocket filter in force; it follows a saved list
  // within moments.
  size_t websocket_filter_rules() const { return websocket_filter_rules_; }

  WebKitWebContext* context() const { return context_.get(); }

  // Tells the web processes, running and still to come, that the parent
  // switched the address control off (true) or on again.
  void SetAddressControlStopped(bool stopped);
  // Tells them the parent's grants in force, in the grants file's form.
  void SetGrants(std::string grants_text);

 private:
  GVariant* InitializationData() const;
  static void OnInitializeWebExtensions(WebKitWebContext* context,
                                        gpointer self);

  void RebuildWebSocketFilter();
  void OnWebSocketFilterRules(std::string json, size_t rules);
  void SaveWebSocketFilter(std::string json, size_t rules,
                           std::string fingerprint);
  void FinishRebuild();
  void ApplyWebSocketFilter();

  Options options_;
  bool address_control_stopped_ = false;
  std::string grants_text_;
  GObjectPtr<WebKitWebContext> context_;
  SignalConnection download_started_;
  SignalConnection initialize_web_extensions_;

  // The list is read and the rules made on a thread of their own, since a
  // long list takes seconds; the engine compiles them without blocking.
  // `alive_` tells the results that arrive late whether the engine is still
  // there.
  std::shared_ptr<WebEngine*> alive_;
  std::thread rules_thread_;
  bool rebuilding_ = false;
  bool rebuild_again_ = false;
  std::optional<SavedFileWatch> list_watch_;
  GObjectPtr<WebKitUserContentFilterStore> filter_store_;
  // Names the rules of the filter last stored, which a start with the same
  // rules loads rather than compiling them again.
  std::string filter_fingerprint_path_;
  GObjectPtr<GCancellable> filter_saving_;
  // A boxed type, not a GObject.
  std::unique_ptr<WebKitUserContentFilter,
                  decltype(&webkit_user_content_filter_unref)>
      websocket_filter_{nullptr, webkit_user_content_filter_unref};
  size_t websocket_filter_rules_ = 0;
  std::vector<GObjectPtr<WebKitUserContentManager>> content_managers_;
};

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_WEB_ENGINE_H_
