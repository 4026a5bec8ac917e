#include "webview/web_engine.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "addresscontrol/compiled_list_cache.h"
#include "addresscontrol/system_lists.h"
#include "base/glib_memory.h"
#include "storage/app_directory.h"
#include "webextension/extension_messages.h"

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

WebEngine::Options WebEngine::ForCurrentUser(const AppDirectory& app,
                                             const FamilyStore& family_files) {
  return Options{
      UserDirectory(g_get_user_data_dir()),
      UserDirectory(g_get_user_cache_dir()),
      app.text(),
      AppDirectory::OfRunningProgram().DataPath("\\webextension"),
      family_files.PathForMapping(FamilyFile::kBlockList),
      app.DataPath("\\html"),
      CompiledListDirectoryOf(family_files),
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
  if (options.connection_gate) {
    gate_ = std::make_unique<ConnectionGate>(ConnectionGate::Options{
        options.block_list_file, options.compiled_list_directory,
        options.resolved_hosts});
    // Set before anything loads, with no host let round it: every
    // connection of the network process, of every page, frame and
    // worker, goes through the gate, and when the gate is not there, to a
    // port that refuses it.
    std::unique_ptr<WebKitNetworkProxySettings,
                    decltype(&webkit_network_proxy_settings_free)>
        proxy(webkit_network_proxy_settings_new(gate_->proxy_address().c_str(),
                                                nullptr),
              webkit_network_proxy_settings_free);
    webkit_website_data_manager_set_network_proxy_settings(
        data_manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy.get());
  } else {
    webkit_website_data_manager_set_network_proxy_settings(
        data_manager.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  }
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
  // The extension reads the block list inside the sandbox, where a file it
  // cannot see reads as missing and would block nothing. Its directory is
  // bound, not the file: a list saved by renaming is then seen at once.
  if (!options.block_list_file.empty()) {
    std::unique_ptr<char, GFreeDeleter> directory(
        g_path_get_dirname(options.block_list_file.c_str()));
    std::string readable = options.readable_directory + "/";
    if (options.readable_directory.empty() ||
        std::string(directory.get())
                .append("/")
                .compare(0, readable.size(), readable) != 0) {
      webkit_web_context_add_path_to_sandbox(context_.get(), directory.get(),
                                             TRUE);
    }
  }
  // The lists for every account join the block list there too, when a
  // web process compiles it for itself; one it cannot see would be read as
  // none. Bound only where it is: a directory made later counts from the
  // next start, as in the program.
  if (std::string system = SystemListsDirectory();
      g_file_test(system.c_str(), G_FILE_TEST_IS_DIR)) {
    webkit_web_context_add_path_to_sandbox(context_.get(), system.c_str(),
                                           TRUE);
  }
  // The extension maps the images the program compiles; only the program
  // writes them. Bound before any web process starts, which is the only
  // time the sandbox takes paths, so the directory is made first.
  // Without it, each web process compiles the list for itself.
  if (!options.compiled_list_directory.empty()) {
    if (g_mkdir_with_parents(options.compiled_list_directory.c_str(), 0700) ==
        0) {
      webkit_web_context_add_path_to_sandbox(
          context_.get(), options.compiled_list_directory.c_str(), TRUE);
    } else {
      options_.compiled_list_directory.clear();
    }
  }
  webkit_web_context_set_cache_model(context_.get(),
                                     WEBKIT_CACHE_MODEL_WEB_BROWSER);
  download_started_ = SignalConnection(context_.get(), "download-started",
                                       G_CALLBACK(OnDownloadStarted), nullptr);
  if (!options.web_extension_directory.empty()) {
    // WebKit lets the sandboxed process read this folder by itself.
    webkit_web_context_set_web_extensions_directory(
        context_.get(), options.web_extension_directory.c_str());
    initialize_web_extensions_ =
        SignalConnection(context_.get(), "initialize-web-extensions",
                         G_CALLBACK(OnInitializeWebExtensions), this);
  }
  // Left by earlier versions, which stopped workers' sockets with a
  // content filter of the list's first sites: the gate does it now.
  std::error_code ignored;
  std::filesystem::remove_all(
      std::filesystem::path(options.cache_directory) / "content-filters",
      ignored);
  std::filesystem::remove(
      std::filesystem::path(options.cache_directory) / "websocket-filter-rules",
      ignored);
}

WebEngine::~WebEngine() = default;

void WebEngine::AttachView(WebKitWebView* view) {
  // The engine looks up the names in a page before they are asked for;
  // the gate, which sees no lookup, must be the first to hear of a name.
  g_object_set(webkit_web_view_get_settings(view), "enable-dns-prefetching",
               FALSE, nullptr);
}

GVariant* WebEngine::InitializationData() const {
  return g_variant_new("(sss@(tbsv))", options_.block_list_file.c_str(),
                       options_.compiled_list_directory.c_str(),
                       options_.own_pages_directory.c_str(),
                       FilterPolicyVariant(policy_));
}

// Asked for before each web process starts, the first included: every
// process takes the flag as it stands then, and messages keep it current.
void WebEngine::OnInitializeWebExtensions(WebKitWebContext* context,
                                          gpointer self) {
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, static_cast<WebEngine*>(self)->InitializationData());
}

void WebEngine::PolicyChanged() {
  ++policy_.version;
  if (!pages_follow_policy() || !options_.tell_running_processes) return;
  // Floating references, both taken by the call they are given to.
  webkit_web_context_send_message_to_all_extensions(
      context_.get(), webkit_user_message_new(extension_messages::kPolicy,
                                              FilterPolicyVariant(policy_)));
}

void WebEngine::SetAddressControlStopped(bool stopped) {
  policy_.address_control_stopped = stopped;
  if (gate_) gate_->SetAddressControlStopped(stopped);
  PolicyChanged();
}

void WebEngine::FollowListOf(AddressControl& control) {
  control.set_on_list_in_force(
      [this](const ListAnnouncement& list) { FollowList(list); });
  if (std::optional<ListAnnouncement> list = control.ListInForce()) {
    FollowList(*list);
  }
}

void WebEngine::FollowList(const ListAnnouncement& list) {
  policy_.list = list;
  if (gate_) gate_->FollowList(list);
  PolicyChanged();
}

void WebEngine::SetGrants(std::string grants_text) {
  policy_.grants_text = std::move(grants_text);
  if (gate_) gate_->SetGrants(policy_.grants_text);
  PolicyChanged();
}

}  // namespace pipkin
