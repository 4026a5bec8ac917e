#include "webview/web_engine.h"

#include <memory>

#include "base/glib_memory.h"

namespace pipkin {
namespace {

std::string UserDirectory(const char* base) {
  GCharPtr path(g_build_filename(base, "moravik-pipkin", nullptr));
  return path.get();
}

// A children's browser saves nothing to disk: every download is cancelled
// the moment it starts, whichever way it was started.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

WebEngine::Options WebEngine::ForCurrentUser(const std::string& app_directory) {
  return Options{UserDirectory(g_get_user_data_dir()),
                 UserDirectory(g_get_user_cache_dir()), app_directory};
}

WebEngine::WebEngine(const Options& options) {
  // Website data is the user's alone. Made here, before any engine process
  // starts: the sandbox can only bind directories that exist.
  g_mkdir_with_parents(options.data_directory.c_str(), 0700);
  g_mkdir_with_parents(options.cache_directory.c_str(), 0700);
  GObjectPtr<WebKitWebsiteDataManager> data_manager =
      GObjectPtr<WebKitWebsiteDataManager>::Adopt(
          webkit_website_data_manager_new(
              "base-data-directory", options.data_directory.c_str(),
              "base-cache-directory", options.cache_directory.c_str(),
              nullptr));
  context_ = GObjectPtr<WebKitWebContext>::Adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Pages from the open web run in a bubblewrap sandbox. WebKit's own
  // WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS switches it off where a
  // machine cannot run it.
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  if (!options.readable_directory.empty()) {
    webkit_web_context_add_path_to_sandbox(
        context_.get(), options.readable_directory.c_str(), TRUE);
  }
  webkit_web_context_set_cache_model(context_.get(),
                                     WEBKIT_CACHE_MODEL_WEB_BROWSER);
  download_started_ = SignalConnection(context_.get(), "download-started",
                                       G_CALLBACK(OnDownloadStarted), nullptr);
}

}  // namespace pipkin
