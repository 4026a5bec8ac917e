#ifndef PIPKIN_WEBVIEW_CONNECTION_GATE_H_
#define PIPKIN_WEBVIEW_CONNECTION_GATE_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "addresscontrol/block_list_file.h"

namespace pipkin {

// The one way out of the web engine: its network process is set to reach
// the network through this proxy alone, on 127.0.0.1, so that every
// connection of every context (pages, frames, dedicated, shared and service
// workers, their sockets, the engine's own preconnections) is checked
// against the block list before any byte reaches the host, and a listed
// host is never even looked up.
//
// A tunnel (CONNECT, for https and wss) shows only its host and port: it is
// refused when the list blocks every address of that host, and otherwise
// left to the page-level checks, which see whole addresses. A plain http or
// ws request shows its whole address, which is checked as a navigation
// would be. A refusal is an answer of the gate's own (403); nothing is
// connected for it. What passes is spliced between the sockets without
// being copied through the gate.
//
// The gate runs on threads of its own, so that a busy window never holds
// up a load; it takes clients of this machine's own account only.
class ConnectionGate {
 public:
  struct Options {
    // The block list and where the program keeps its compiled image, which
    // the gate maps as the web processes do; no list: nothing is listed.
    std::string block_list_file;
    std::string compiled_list_directory;
    // Host names the gate resolves to these addresses without asking the
    // system: the tests' names for their servers on 127.0.0.1.
    std::map<std::string, std::string> resolved_hosts = {};
  };

  explicit ConnectionGate(Options options);
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;
  // Closes every connection through the gate.
  ~ConnectionGate();

  // "http://127.0.0.1:PORT". Also when the gate could not start: the port
  // is then one that refuses every connection, so that nothing gets out.
  const std::string& proxy_address() const { return proxy_address_; }
  bool running() const { return !threads_.empty(); }

  // The list its owner put in force, followed from the next connection
  // on; until the owner tells of one, the gate follows the file itself.
  void FollowList(const ListAnnouncement& list);

  // While the parent has the address control off, everything passes.
  void SetAddressControlStopped(bool stopped) { stopped_ = stopped; }
  // The parent's grants in force, in the grants file's form: a site grant
  // lets its host through until its end, which the gate checks itself.
  void SetGrants(std::string_view grants_text);

  // "host:port" of the connections refused last (at least 512), in order.
  std::vector<std::string> refused() const;

 private:
  class Checks;
  class Loop;

  void Refused(std::string host_and_port);

  std::unique_ptr<Checks> checks_;
  std::atomic<bool> stopped_ = false;
  std::atomic<long> connections_ = 0;
  long most_connections_ = 1000;
  mutable std::mutex refused_mutex_;
  std::vector<std::string> refused_;
  std::string proxy_address_;
  // Bound and never listening: where the engine is sent when the gate
  // cannot run.
  int refusing_socket_ = -1;
  int listening_ = -1;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::thread> threads_;
};

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_CONNECTION_GATE_H_
