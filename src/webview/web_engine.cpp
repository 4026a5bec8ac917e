#include "webview/web_engine.h"

#include <memory>

#include "storage/app_directory.h"
#include "webextension/extension_messages.h"

namespace pipkin {
namespace {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

std::string UserDirectory(const char* base) {
  std::unique_ptr<char, GFreeDeleter> path(
      g_build_filename(base, "moravik-pipkin", nullptr));
  return path.get();
}

// A children's browser saves nothing to disk: every download is cancelled
// the moment it starts, whichever way it was started.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

WebEngine::Options WebEngine::ForCurrentUser(const std::string& app_directory) {
  AppDirectory app(app_directory);
  return Options{
      UserDirectory(g_get_user_data_dir()),
      UserDirectory(g_get_user_cache_dir()),
      app_directory,
      AppDirectory::OfRunningProgram().DataPath("\\webextension"),
      app.DataPath("\\nosurf.txt"),
      app.DataPath("\\html"),
  };
}

WebEngine::WebEngine(const Options& options) : options_(options) {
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
  if (!options.web_extension_directory.empty()) {
    // WebKit lets the sandboxed process read this folder by itself.
    webkit_web_context_set_web_extensions_directory(
        context_.get(), options.web_extension_directory.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_.get(), InitializationData());
    initialize_web_extensions_ =
        SignalConnection(context_.get(), "initialize-web-extensions",
                         G_CALLBACK(OnInitializeWebExtensions), this);
  }
}

GVariant* WebEngine::InitializationData() const {
  return g_variant_new(extension_messages::kInitializationDataType,
                       options_.block_list_file.c_str(),
                       options_.own_pages_directory.c_str(),
                       address_control_stopped_);
}

// A web process starting from now on takes the flag as it stands.
void WebEngine::OnInitializeWebExtensions(WebKitWebContext* context,
                                          gpointer self) {
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, static_cast<WebEngine*>(self)->InitializationData());
}

void WebEngine::SetAddressControlStopped(bool stopped) {
  address_control_stopped_ = stopped;
  if (options_.web_extension_directory.empty()) return;
  webkit_web_context_set_web_extensions_initialization_user_data(
      context_.get(), InitializationData());
  // Floating references, both taken by the calls they are given to.
  webkit_web_context_send_message_to_all_extensions(
      context_.get(),
      webkit_user_message_new(
          extension_messages::kSetAddressControlStopped,
          g_variant_new(extension_messages::kSetAddressControlStoppedType,
                        stopped)));
}

}  // namespace pipkin
