#ifndef PIPKIN_WEBVIEW_WEB_ENGINE_H_
#define PIPKIN_WEBVIEW_WEB_ENGINE_H_

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "addresscontrol/address_control.h"
#include "base/gobject_ptr.h"
#include "storage/app_directory.h"
#include "storage/family_store.h"
#include "webextension/policy_message.h"
#include "webview/connection_gate.h"

namespace pipkin {

// The program's one web context: where website data lives, the web-process
// sandbox, the refusal of file downloads, the extension that checks every
// request a page makes against the block list, and the connection gate
// through which alone the engine reaches the network.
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
    // The engine reaches the network only through the connection gate, as
    // the program always has it; without, it connects directly, which
    // only a benchmark compares against.
    bool connection_gate = true;
    // Host names that the gate resolves to these addresses by itself: the
    // tests' names for their servers on 127.0.0.1.
    std::map<std::string, std::string> resolved_hosts = {};
    // Each change of the policy is told to every running web process; off
    // only where a test shows that a view's own word to its page is enough.
    bool tell_running_processes = true;
  };

  // Website data under $XDG_DATA_HOME/moravik-pipkin and
  // $XDG_CACHE_HOME/moravik-pipkin, compiled block lists under
  // $XDG_CACHE_HOME/pipkin; the extension from the folder "webextension"
  // beside the running program; the program's pages from `app`, the block
  // list where `family_files` keeps it.
  static Options ForCurrentUser(const AppDirectory& app,
                                const FamilyStore& family_files);

  explicit WebEngine(const Options& options);
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;
  ~WebEngine();

  // Every view of the engine is given to it once, for the settings that
  // keep its pages within the gate's reach.
  void AttachView(WebKitWebView* view);

  WebKitWebContext* context() const { return context_.get(); }
  // None when the engine connects directly.
  const ConnectionGate* connection_gate() const { return gate_.get(); }

  // Tells the gate and the web processes, running and still to come, that
  // the parent switched the address control off (true) or on again.
  void SetAddressControlStopped(bool stopped);
  // Tells them the parent's grants in force, in the grants file's form.
  void SetGrants(std::string grants_text);

  // Makes the gate and the web processes, running and still to come,
  // follow the list that `control` puts in force, from its list in force
  // now on, rather than each watching the file: they change lists when it
  // does, and before a save it waited for returns. `control` is told to
  // tell this engine, which must outlive it.
  void FollowListOf(AddressControl& control);
  void FollowList(const ListAnnouncement& list);

  // What the web processes are told to check with, each change one more
  // version. A view makes sure its page's process follows it before each
  // load it starts, since the word to all processes may reach that one
  // after the load.
  const FilterPolicy& policy() const { return policy_; }
  // False when pages load without the extension, which follows nothing.
  bool pages_follow_policy() const {
    return !options_.web_extension_directory.empty();
  }

 private:
  GVariant* InitializationData() const;
  // Counts the change and tells every running web process.
  void PolicyChanged();
  static void OnInitializeWebExtensions(WebKitWebContext* context,
                                        gpointer self);

  Options options_;
  std::unique_ptr<ConnectionGate> gate_;
  FilterPolicy policy_{1, false, {}, std::nullopt};
  GObjectPtr<WebKitWebContext> context_;
  SignalConnection download_started_;
  SignalConnection initialize_web_extensions_;
};

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_WEB_ENGINE_H_
