#include "webview/web_engine.h"

#include <glib/gstdio.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "addresscontrol/block_list.h"
#include "addresscontrol/block_list_file.h"
#include "addresscontrol/compiled_list_cache.h"
#include "base/glib_memory.h"
#include "storage/app_directory.h"
#include "storage/text_line_file.h"
#include "webextension/extension_messages.h"
#include "webview/websocket_filter_rules.h"

namespace pipkin {
namespace {

std::string UserDirectory(const char* base) {
  GCharPtr path(g_build_filename(base, "moravik-pipkin", nullptr));
  return path.get();
}

// Far below the engine's limit of about 150,000 rules, since the cost grows
// faster than the count: for rules of unrelated hosts, 5,000 compile in
// about 1 s, 20,000 in about 4 s with 120 MB more while it lasts, into
// 12 MB that every web process maps; 50,000 take about 9 s.
constexpr size_t kMaxWebSocketRules = 20000;
constexpr char kWebSocketFilterName[] = "websockets";

// Runs on a thread of its own: a long list takes a second or more. The
// lines are read one at a time, and the rules are checked against the
// list's compiled image, which the program maps already and every web
// process shares: no copy of a long list is made here. (Without that
// directory, the list is compiled here, as each web process does too.)
WebSocketFilterRules ReadWebSocketFilterRules(
    const std::string& path, const std::string& compiled_list_directory) {
  WebSocketFilterRules rules;
  {
    std::optional<BlockListFile> list;
    if (compiled_list_directory.empty()) {
      list.emplace(path);
    } else {
      list.emplace(path, compiled_list_directory, BlockListFile::Role::kReader);
    }
    WebSocketFilterRulesMaker maker(
        [&list](std::string_view address) { return list->IsBlocked(address); },
        kMaxWebSocketRules);
    list->Update();
    // Once the room is full the rest is only counted, which costs little
    // more than reading it.
    bool usable = list->Status().problem == ListProblem::kNone &&
                  ForEachLine(path, [&maker](std::string_view line) {
                    maker.AddLine(line);
                    return true;
                  }) != ReadStatus::kUnreadable;
    if (usable) {
      rules = maker.Finish();
    } else {
      // A list that cannot be read or used refuses every socket, as it
      // refuses every page.
      WebSocketFilterRulesMaker everything(
          [](std::string_view) { return true; }, 1);
      everything.AddLine("*");
      rules = everything.Finish();
    }
  }
  // A list compiled here is gone again: its memory goes back to the system
  // rather than waiting in the program for the next save.
  malloc_trim(0);
  return rules;
}

// Tells rules apart by their text, the same in every run: 64-bit FNV-1a
// and the length.
std::string RulesFingerprint(std::string_view json) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : json) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[64];
  g_snprintf(text, sizeof text, "%016" G_GINT64_MODIFIER "x-%zu",
             static_cast<guint64>(hash), json.size());
  return text;
}

// A children's browser saves nothing to disk: every download is cancelled
// the moment it starts, whichever way it was started.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

WebEngine::Options WebEngine::ForCurrentUser(const AppDirectory& app) {
  return Options{
      UserDirectory(g_get_user_data_dir()),
      UserDirectory(g_get_user_cache_dir()),
      app.text(),
      AppDirectory::OfRunningProgram().DataPath("\\webextension"),
      app.DataPath("\\nosurf.txt"),
      app.DataPath("\\html"),
      CompiledListDirectory(),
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
  if (!options.block_list_file.empty()) {
    alive_ = std::make_shared<WebEngine*>(this);
    std::unique_ptr<char, GFreeDeleter> store(g_build_filename(
        options.cache_directory.c_str(), "content-filters", nullptr));
    filter_store_ = GObjectPtr<WebKitUserContentFilterStore>::Adopt(
        webkit_user_content_filter_store_new(store.get()));
    std::unique_ptr<char, GFreeDeleter> fingerprint(g_build_filename(
        options.cache_directory.c_str(), "websocket-filter-rules", nullptr));
    filter_fingerprint_path_ = fingerprint.get();
    // Rebuilt once a save, not at every write of it: a long list would be
    // read again and again.
    list_watch_.emplace(options.block_list_file,
                        [this] { RebuildWebSocketFilter(); });
    RebuildWebSocketFilter();
  }
}

WebEngine::~WebEngine() {
  if (alive_) *alive_ = nullptr;
  if (filter_saving_) g_cancellable_cancel(filter_saving_.get());
  if (rules_thread_.joinable()) rules_thread_.join();
}

void WebEngine::AttachView(WebKitWebView* view) {
  WebKitUserContentManager* manager =
      webkit_web_view_get_user_content_manager(view);
  g_object_ref(manager);
  content_managers_.push_back(
      GObjectPtr<WebKitUserContentManager>::Adopt(manager));
  if (websocket_filter_ && !address_control_stopped_) {
    webkit_user_content_manager_add_filter(manager, websocket_filter_.get());
  }
}

void WebEngine::RebuildWebSocketFilter() {
  if (rebuilding_) {
    rebuild_again_ = true;
    return;
  }
  rebuilding_ = true;
  if (rules_thread_.joinable()) rules_thread_.join();
  rules_thread_ = std::thread([path = options_.block_list_file,
                               compiled = options_.compiled_list_directory,
                               alive = alive_] {
    WebSocketFilterRules rules = ReadWebSocketFilterRules(path, compiled);
    struct Result {
      std::shared_ptr<WebEngine*> alive;
      WebSocketFilterRules rules;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) {
          auto* result = static_cast<Result*>(data);
          if (WebEngine* engine = *result->alive) {
            engine->OnWebSocketFilterRules(std::move(result->rules.json),
                                           result->rules.rules);
          }
          return G_SOURCE_REMOVE;
        },
        new Result{alive, std::move(rules)},
        [](gpointer data) { delete static_cast<Result*>(data); });
  });
}

void WebEngine::OnWebSocketFilterRules(std::string json, size_t rules) {
  if (rules == 0) {
    websocket_filter_.reset();
    websocket_filter_rules_ = 0;
    FinishRebuild();
    return;
  }
  // Compiling the rules takes the engine a while and a hundred megabytes or
  // more; the same rules as those it compiled last time, at an earlier
  // start, are loaded as it stored them.
  std::string fingerprint = RulesFingerprint(json);
  gchar* stored = nullptr;
  bool same = g_file_get_contents(filter_fingerprint_path_.c_str(), &stored,
                                  nullptr, nullptr) &&
              fingerprint == stored;
  g_free(stored);
  if (!same) {
    SaveWebSocketFilter(std::move(json), rules, std::move(fingerprint));
    return;
  }
  filter_saving_ = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  struct Loading {
    std::shared_ptr<WebEngine*> alive;
    std::string json;
    size_t rules;
    std::string fingerprint;
  };
  webkit_user_content_filter_store_load(
      filter_store_.get(), kWebSocketFilterName, filter_saving_.get(),
      +[](GObject* store, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Loading> loading(static_cast<Loading*>(data));
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_load_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
        if (!*loading->alive) {
          if (filter) webkit_user_content_filter_unref(filter);
          return;
        }
        WebEngine& engine = **loading->alive;
        engine.filter_saving_ = {};
        if (!filter) {
          // Gone, or stored by another version of the engine.
          engine.SaveWebSocketFilter(std::move(loading->json), loading->rules,
                                     std::move(loading->fingerprint));
          return;
        }
        engine.websocket_filter_.reset(filter);
        engine.websocket_filter_rules_ = loading->rules;
        engine.FinishRebuild();
      },
      new Loading{alive_, std::move(json), rules, std::move(fingerprint)});
}

void WebEngine::SaveWebSocketFilter(std::string json, size_t rules,
                                    std::string fingerprint) {
  // What is stored is told apart from what is being stored: should the save
  // not end, the next start compiles the rules again.
  g_unlink(filter_fingerprint_path_.c_str());
  filter_saving_ = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  GBytes* bytes = g_bytes_new(json.data(), json.size());
  struct Saving {
    std::shared_ptr<WebEngine*> alive;
    size_t rules;
    std::string fingerprint;
  };
  webkit_user_content_filter_store_save(
      filter_store_.get(), kWebSocketFilterName, bytes, filter_saving_.get(),
      +[](GObject* store, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Saving> saving(static_cast<Saving*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        if (!filter) {
          bool cancelled =
              g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          if (!cancelled) {
            g_printerr("pipkin: the WebSocket filter did not compile: %s\n",
                       error->message);
          }
          g_error_free(error);
        }
        if (!*saving->alive) {
          if (filter) webkit_user_content_filter_unref(filter);
          return;
        }
        WebEngine& engine = **saving->alive;
        engine.filter_saving_ = {};
        if (filter) {
          engine.websocket_filter_.reset(filter);
          engine.websocket_filter_rules_ = saving->rules;
          g_file_set_contents(engine.filter_fingerprint_path_.c_str(),
                              saving->fingerprint.c_str(), -1, nullptr);
        }
        engine.FinishRebuild();
      },
      new Saving{alive_, rules, std::move(fingerprint)});
  g_bytes_unref(bytes);
}

void WebEngine::FinishRebuild() {
  // Compiling a long filter takes a hundred megabytes or more for a while.
  malloc_trim(0);
  ApplyWebSocketFilter();
  rebuilding_ = false;
  if (std::exchange(rebuild_again_, false)) RebuildWebSocketFilter();
}

// With the address control off, sockets go where they like, as pages do.
void WebEngine::ApplyWebSocketFilter() {
  for (const auto& manager : content_managers_) {
    webkit_user_content_manager_remove_all_filters(manager.get());
    if (websocket_filter_ && !address_control_stopped_) {
      webkit_user_content_manager_add_filter(manager.get(),
                                             websocket_filter_.get());
    }
  }
}

GVariant* WebEngine::InitializationData() const {
  return g_variant_new(extension_messages::kInitializationDataType,
                       options_.block_list_file.c_str(),
                       options_.compiled_list_directory.c_str(),
                       options_.own_pages_directory.c_str(),
                       address_control_stopped_, grants_text_.c_str());
}

// Asked for before each web process starts, the first included: every
// process takes the flag as it stands then, and messages keep it current.
void WebEngine::OnInitializeWebExtensions(WebKitWebContext* context,
                                          gpointer self) {
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, static_cast<WebEngine*>(self)->InitializationData());
}

void WebEngine::SetAddressControlStopped(bool stopped) {
  address_control_stopped_ = stopped;
  ApplyWebSocketFilter();
  if (options_.web_extension_directory.empty()) return;
  // Floating references, both taken by the calls they are given to.
  webkit_web_context_send_message_to_all_extensions(
      context_.get(),
      webkit_user_message_new(
          extension_messages::kSetAddressControlStopped,
          g_variant_new(extension_messages::kSetAddressControlStoppedType,
                        stopped)));
}

void WebEngine::SetGrants(std::string grants_text) {
  grants_text_ = std::move(grants_text);
  if (options_.web_extension_directory.empty()) return;
  webkit_web_context_send_message_to_all_extensions(
      context_.get(),
      webkit_user_message_new(extension_messages::kSetGrants,
                              g_variant_new(extension_messages::kSetGrantsType,
                                            grants_text_.c_str())));
}

}  // namespace pipkin
