#include "webview/connection_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "addresscontrol/address_verdict.h"
#include "addresscontrol/block_list_file.h"
#include "addresscontrol/grants.h"
#include "addresscontrol/host_verdict.h"
#include "webview/proxy_request.h"

namespace pipkin {
namespace {

// A network process sends heads of a few hundred bytes; cookies can make
// them some kilobytes.
constexpr size_t kLongestHead = 64 * 1024;
constexpr size_t kLongestChunkLine = 4 * 1024;
// As much as a pipe holds by default: one splice moves what it can.
constexpr size_t kSpliceSize = 64 * 1024;
constexpr size_t kReadSize = 16 * 1024;
// Loops that share the clients between them: one page asks for a hundred
// things at once.
constexpr unsigned kLoops = 2;
constexpr std::string_view kTunnelSchemes[] = {"https", "wss"};

void SetNoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A socket on 127.0.0.1 at a port of the system's choosing; -1 on failure.
int BindLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// The account that owns the other end of a connection on the loopback, as
// the kernel's socket table tells it; none when it cannot be asked.
std::optional<uid_t> PeerAccount(const sockaddr_in& peer,
                                 const sockaddr_in& local) {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message = {};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The peer's own socket: its side is the source.
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel = {};
  kernel.nl_family = AF_NETLINK;
  std::optional<uid_t> account;
  if (sendto(fd, &message, sizeof message, 0,
             reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char answer[1024];
    ssize_t size = recv(fd, answer, sizeof answer, 0);
    auto* header = reinterpret_cast<nlmsghdr*>(answer);
    if (size > 0 && NLMSG_OK(header, static_cast<size_t>(size)) &&
        header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      account = static_cast<inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
    }
  }
  close(fd);
  return account;
}

std::string Answer(int status, std::string_view reason, std::string_view page) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " ";
  answer.append(reason).append("\r\n");
  if (!page.empty())
    answer.append("Content-Type: text/html; charset=utf-8\r\n");
  answer.append("Content-Length: ").append(std::to_string(page.size()));
  answer.append("\r\nConnection: close\r\n\r\n").append(page);
  return answer;
}

std::string RefusalAnswer(bool tunnel) {
  // A tunnel's answer is read by the network process alone; a plain
  // request's may be shown.
  return Answer(403, "Forbidden",
                tunnel ? "" : "<!DOCTYPE html><title>SITE BLOQUED</title>");
}

struct Pipe {
  int read = -1;
  int write = -1;
  size_t held = 0;  // bytes in it

  bool Open() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  void Close() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
    read = write = -1;
    held = 0;
  }
};

// How far one way of a connection got: it moved bytes, it waits for a
// socket, it failed, or its peer left before sending anything more.
enum class Step { kMoved, kWaiting, kFailed, kEnded };

// What one non-blocking transfer came to: bytes moved (0: the end of what
// it read from), or one of these.
constexpr ssize_t kWouldWait = -1;
constexpr ssize_t kBroken = -2;

ssize_t Outcome(ssize_t n) {
  if (n >= 0) return n;
  return errno == EAGAIN ? kWouldWait : kBroken;
}

ssize_t SpliceSome(int from, int to, size_t size) {
  ssize_t n;
  do {
    n = splice(from, nullptr, to, nullptr, size,
               SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
  } while (n < 0 && errno == EINTR);
  return Outcome(n);
}

// Sends `text` from `sent` on; kWaiting with `wait` set when `fd` is full.
Step SendRest(int fd, const std::string& text, size_t& sent, bool& wait,
              bool& moved) {
  while (sent < text.size()) {
    ssize_t n;
    do {
      n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    n = Outcome(n);
    if (n == kWouldWait) {
      wait = true;
      return Step::kWaiting;
    }
    if (n <= 0) return Step::kFailed;
    sent += static_cast<size_t>(n);
    moved = true;
  }
  return Step::kMoved;
}

// Passes on what `pipe` holds.
Step Drain(Pipe& pipe, int to, bool& wait, bool& moved) {
  while (pipe.held > 0) {
    ssize_t n = SpliceSome(pipe.read, to, pipe.held);
    if (n == kWouldWait) {
      wait = true;
      return Step::kWaiting;
    }
    if (n <= 0) return Step::kFailed;
    pipe.held -= static_cast<size_t>(n);
    moved = true;
  }
  return Step::kMoved;
}

// A place to connect to.
struct Address {
  sockaddr_storage storage = {};
  socklen_t size = 0;
};

// An IP address literal, or nothing.
std::optional<Address> NumericAddress(const std::string& host, int port) {
  Address address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    address.size = sizeof *v4;
    return address;
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    address.size = sizeof *v6;
    return address;
  }
  return std::nullopt;
}

// The system's addresses for a name; none when it has none.
std::vector<Address> Resolve(const std::string& host, int port) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  std::vector<Address> addresses;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) !=
      0) {
    return addresses;
  }
  for (addrinfo* at = found; at; at = at->ai_next) {
    if (at->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.storage, at->ai_addr, at->ai_addrlen);
    address.size = at->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

// Names looked up on threads of their own, a lookup taking as long as the
// name servers take; a loop takes the answers when its eventfd says so.
class Lookups {
 public:
  struct Answer {
    uint64_t connection;
    uint64_t lookup;
    std::vector<Address> addresses;
  };

  Lookups() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  Lookups(const Lookups&) = delete;
  Lookups& operator=(const Lookups&) = delete;
  ~Lookups() {
    if (fd_ >= 0) close(fd_);
  }

  int fd() const { return fd_; }

  // False when no thread could be had.
  static bool Start(std::shared_ptr<Lookups> lookups, Answer question,
                    std::string host, int port) {
    try {
      std::thread([lookups, question = std::move(question),
                   host = std::move(host), port]() mutable {
        question.addresses = Resolve(host, port);
        {
          std::lock_guard lock(lookups->mutex_);
          lookups->answers_.push_back(std::move(question));
        }
        uint64_t one = 1;
        (void)!write(lookups->fd_, &one, sizeof one);
      }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  std::vector<Answer> Take() {
    uint64_t count;
    (void)!read(fd_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::move(answers_);
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::vector<Answer> answers_;
};

}  // namespace

// The block list as the gate checks with it, shared by the loops.
class ConnectionGate::Checks {
 public:
  explicit Checks(const Options& options) {
    if (!options.block_list_file.empty()) {
      list_.emplace(options.block_list_file, options.compiled_list_directory,
                    BlockListFile::Role::kReader);
    }
  }

  // Maps the list's image, or waits for it, so that the first connection
  // finds it ready.
  void Prepare() {
    std::lock_guard lock(mutex_);
    if (list_) list_->Prepare();
  }

  bool Refuses(const ProxyRequest& request) {
    std::lock_guard lock(mutex_);
    if (!list_) return false;
    // A list saved meanwhile acts from this request on.
    uint64_t generation = list_->Generation();
    if (!verdicts_ || generation != generation_) {
      verdicts_.emplace(list_->ListInForce());
      generation_ = generation;
    }
    int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    if (request.kind == ProxyRequest::Kind::kTunnel) {
      return verdicts_->Of(request.host, request.port, kTunnelSchemes) ==
                 HostVerdict::kBlocked &&
             !GrantsAllowHost(grants_, request.HostForConnecting(), now);
    }
    // A plain request is a whole address of the web: the rule of every
    // navigation and page request judges it (the gate's owner has the
    // switch).
    const BlockList* list = list_->ListInForce();
    return AddressVerdict(request.address, AddressReach::kWeb, false,
                          {[list](std::string_view address) {
                             return !list || list->IsBlocked(address);
                           },
                           [&](std::string_view address) {
                             return GrantsAllowAddress(grants_, address, now);
                           }}) == AddressCheck::kBlocked;
  }

  // Not under the checks' lock, which a check may hold while it waits for
  // the list at the start.
  void Follow(const ListAnnouncement& list) {
    if (list_) list_->Follow(list);
  }

  void SetGrants(std::vector<Grant> grants) {
    std::lock_guard lock(mutex_);
    grants_ = std::move(grants);
  }

 private:
  std::mutex mutex_;
  std::optional<BlockListFile> list_;
  std::optional<HostVerdicts> verdicts_;
  uint64_t generation_ = 0;
  std::vector<Grant> grants_;
};

// One thread's share of the gate's clients, moved on its own epoll.
class ConnectionGate::Loop {
 public:
  Loop(const Options& options, ConnectionGate& owner, int listening, bool first)
      : first_(first),
        resolved_hosts_(options.resolved_hosts),
        owner_(owner),
        listening_(listening),
        epoll_(epoll_create1(EPOLL_CLOEXEC)),
        quit_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        lookups_(std::make_shared<Lookups>()) {}
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop() {
    if (epoll_ >= 0) close(epoll_);
    if (quit_ >= 0) close(quit_);
  }

  bool ready() const {
    return epoll_ >= 0 && quit_ >= 0 && lookups_->fd() >= 0;
  }

  void Run();
  // From any thread.
  void Quit() {
    uint64_t one = 1;
    (void)!write(quit_, &one, sizeof one);
  }

 private:
  // One client of the gate and, once it is known where it goes, the
  // server it is joined to. Bytes from the client are read as requests up
  // to the end of each head and body, so that every request on the
  // connection is checked; once a tunnel or a WebSocket is open they are
  // passed on as they come.
  struct Connection {
    enum class Reading {
      kHead,
      kSwitching,   // a request for another server: the last answer drains
      kConnecting,  // to the server of `waiting`
      kSending,     // `to_server`, then `after_sending`
      kBody,        // `body_left` bytes, then `after_body`
      kChunkLine,
      kTrailer,
      kRaw,  // everything, to the end
      kDone,
    };

    uint64_t id = 0;
    int client = -1;
    int server = -1;
    std::string server_key;
    std::optional<ProxyRequest> waiting;
    std::vector<Address> addresses;  // still to try
    bool connecting = false;         // `server` is being connected
    uint64_t lookup = 0;             // the answer awaited

    Reading reading = Reading::kHead;
    // Read from the client and not passed on yet, from `in_at`.
    std::string in;
    size_t in_at = 0;
    std::string to_server;
    size_t to_server_sent = 0;
    Reading after_sending = Reading::kHead;
    uint64_t body_left = 0;
    Reading after_body = Reading::kHead;
    Pipe to_server_pipe;

    std::string to_client;
    size_t to_client_sent = 0;
    bool close_after_answer = false;
    bool server_ended = false;  // read to its end
    bool answer_done = false;   // and all of it passed on
    Pipe to_client_pipe;

    // What each socket waits for. Set once a read came short too: the
    // socket is then likely empty, and the loop hears when it is not.
    bool client_in = false, client_out = false;
    bool server_in = false, server_out = false;
    uint32_t client_events = 0, server_events = 0;
    bool closed = false;

    size_t pending() const { return in.size() - in_at; }
  };

  // The tags of the epoll: these three, then a connection's two sockets.
  static constexpr uint64_t kListening = 0, kQuit = 1, kLookups = 2;
  static constexpr uint64_t kFirstConnection = 1;
  static uint64_t Tag(uint64_t id, bool server) {
    return (id + 2) << 1 | (server ? 1 : 0);
  }

  void Accept();
  void TakeLookups();
  void Unreachable(Connection& c);
  void Progress(Connection& c);
  Step Answering(Connection& c);
  Step Requesting(Connection& c);
  // Makes `in` hold `end` after `in_at`, reading from the client; sets
  // `through` to just past it.
  Step ReadThrough(Connection& c, std::string_view end, size_t longest,
                   size_t& through);
  void Dispatch(Connection& c, std::string_view head);
  void Connect(Connection& c, ProxyRequest request);
  void TryAddresses(Connection& c);
  void Connected(Connection& c);
  void StartSending(Connection& c, const ProxyRequest& request);
  void AnswerAndClose(Connection& c, std::string answer);
  void DropServer(Connection& c);
  void Watch(int fd, bool in, bool out, uint32_t& registered, uint64_t tag);
  void Close(Connection& c);
  Connection* Find(uint64_t id);

  bool first_;
  std::map<std::string, std::string> resolved_hosts_;
  ConnectionGate& owner_;
  int listening_;
  int epoll_;
  int quit_;
  std::shared_ptr<Lookups> lookups_;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::vector<std::unique_ptr<Connection>> closed_;
  uint64_t next_id_ = kFirstConnection;
  char scratch_[kReadSize];
};

void ConnectionGate::Loop::Run() {
  // Named, so that the gate's share of the program's time shows.
  pthread_setname_np(pthread_self(), "pipkin-gate");
  epoll_event event = {};
  // One loop of those waiting takes each client.
  event.events = EPOLLIN | EPOLLEXCLUSIVE;
  event.data.u64 = kListening;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, listening_, &event);
  event.events = EPOLLIN;
  event.data.u64 = kQuit;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, quit_, &event);
  event.data.u64 = kLookups;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, lookups_->fd(), &event);

  if (first_) owner_.checks_->Prepare();
  for (bool quitting = false; !quitting;) {
    epoll_event events[64];
    int count = epoll_wait(epoll_, events, 64, -1);
    for (int i = 0; i < count; ++i) {
      uint64_t tag = events[i].data.u64;
      if (tag == kListening) {
        Accept();
      } else if (tag == kQuit) {
        quitting = true;
      } else if (tag == kLookups) {
        TakeLookups();
      } else if (Connection* c = Find((tag >> 1) - 2)) {
        bool server = (tag & 1) != 0;
        if (server && c->connecting) {
          int error = 0;
          socklen_t size = sizeof error;
          getsockopt(c->server, SOL_SOCKET, SO_ERROR, &error, &size);
          if (error == 0) {
            Connected(*c);
          } else {
            DropServer(*c);
            TryAddresses(*c);
          }
        } else if (events[i].events & EPOLLERR) {
          Close(*c);
          continue;
        }
        Progress(*c);
      }
    }
    // Freed once no event of this round can name them any more.
    closed_.clear();
  }

  std::unordered_map<uint64_t, std::unique_ptr<Connection>> open;
  open.swap(connections_);
  for (auto& [id, connection] : open) Close(*connection);
  closed_.clear();
}

void ConnectionGate::Loop::Accept() {
  sockaddr_in peer = {};
  socklen_t size = sizeof peer;
  int fd = accept4(listening_, reinterpret_cast<sockaddr*>(&peer), &size,
                   SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  sockaddr_in local = {};
  size = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
  // Only the engine, which runs as this account, has any business here.
  // Where the kernel cannot be asked, the loopback alone keeps the rest of
  // the world out.
  std::optional<uid_t> account = PeerAccount(peer, local);
  if (peer.sin_family != AF_INET || (account && *account != getuid())) {
    close(fd);
    return;
  }
  // Each client holds six descriptors of the program's: past its share, a
  // client is turned away rather than the program running out of them.
  if (owner_.connections_ >= owner_.most_connections_) {
    close(fd);
    return;
  }
  SetNoDelay(fd);
  auto connection = std::make_unique<Connection>();
  connection->id = next_id_++;
  connection->client = fd;
  if (!connection->to_server_pipe.Open() ||
      !connection->to_client_pipe.Open()) {
    connection->to_server_pipe.Close();
    close(fd);
    return;
  }
  Connection& c = *connection;
  connections_.emplace(c.id, std::move(connection));
  ++owner_.connections_;
  Progress(c);
}

void ConnectionGate::Loop::TakeLookups() {
  for (Lookups::Answer& answer : lookups_->Take()) {
    Connection* c = Find(answer.connection);
    if (!c || c->reading != Connection::Reading::kConnecting ||
        c->lookup != answer.lookup || c->server >= 0) {
      continue;
    }
    c->addresses = std::move(answer.addresses);
    TryAddresses(*c);
    Progress(*c);
  }
}

ConnectionGate::Loop::Connection* ConnectionGate::Loop::Find(uint64_t id) {
  auto found = connections_.find(id);
  return found == connections_.end() ? nullptr : found->second.get();
}

void ConnectionGate::Loop::Progress(Connection& c) {
  if (c.closed) return;
  // Each way moves until it waits. The client's way goes first, as what it
  // reads may give the server's way an answer to send; it goes again only
  // when it waits for the server's way to pass on the last of an answer.
  for (bool again = true; again;) {
    c.client_in = c.client_out = c.server_in = c.server_out = false;
    Step requesting = Requesting(c);
    if (c.closed) return;
    Step answering = requesting == Step::kFailed ? requesting : Answering(c);
    if (c.closed) return;
    if (answering == Step::kFailed) {
      Close(c);
      return;
    }
    again = c.reading == Connection::Reading::kSwitching &&
            c.to_client_pipe.held == 0;
  }
  if (c.reading == Connection::Reading::kDone && c.answer_done) {
    Close(c);
    return;
  }
  Watch(c.client, c.client_in, c.client_out, c.client_events, Tag(c.id, false));
  Watch(c.server, c.server_in, c.server_out, c.server_events, Tag(c.id, true));
}

// What a socket is watched for is exactly what its way waits for: a
// socket that waits for nothing is not watched at all, as a closed peer
// would otherwise be reported again and again.
void ConnectionGate::Loop::Watch(int fd, bool in, bool out,
                                 uint32_t& registered, uint64_t tag) {
  if (fd < 0) return;
  uint32_t wanted = (in ? EPOLLIN : 0u) | (out ? EPOLLOUT : 0u);
  if (wanted == registered) return;
  epoll_event event = {};
  event.events = wanted;
  event.data.u64 = tag;
  if (wanted == 0) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  } else {
    epoll_ctl(epoll_, registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd,
              &event);
  }
  registered = wanted;
}

// The server's way: the gate's own answer first, then the server's bytes.
Step ConnectionGate::Loop::Answering(Connection& c) {
  bool moved = false;
  auto waited = [&moved] { return moved ? Step::kMoved : Step::kWaiting; };
  Step sent =
      SendRest(c.client, c.to_client, c.to_client_sent, c.client_out, moved);
  if (sent != Step::kMoved) return sent == Step::kFailed ? sent : waited();
  if (!c.to_client.empty() || c.close_after_answer) {
    c.to_client.clear();
    c.to_client_sent = 0;
    if (c.close_after_answer) {
      Close(c);
      return Step::kMoved;
    }
  }
  if (c.server < 0 || c.connecting || c.answer_done) return waited();
  for (;;) {
    Step drained = Drain(c.to_client_pipe, c.client, c.client_out, moved);
    if (drained != Step::kMoved) {
      return drained == Step::kFailed ? drained : waited();
    }
    if (c.server_ended) {
      // A tunnel or a socket ends one way at a time. Between requests, a
      // server that closes ends the connection: its client must not send
      // another request that nobody would answer.
      if (c.reading != Connection::Reading::kRaw &&
          c.reading != Connection::Reading::kDone) {
        Close(c);
        return Step::kMoved;
      }
      shutdown(c.client, SHUT_WR);
      c.answer_done = true;
      return Step::kMoved;
    }
    if (c.server_in) return waited();
    ssize_t n = SpliceSome(c.server, c.to_client_pipe.write, kSpliceSize);
    if (n == kWouldWait) {
      c.server_in = true;
      return waited();
    }
    if (n == kBroken) return Step::kFailed;
    if (n == 0) c.server_ended = true;
    // Short of a pipe's worth: what there was is taken.
    if (n > 0 && static_cast<size_t>(n) < kSpliceSize) c.server_in = true;
    c.to_client_pipe.held += static_cast<size_t>(n);
    moved = true;
  }
}

Step ConnectionGate::Loop::ReadThrough(Connection& c, std::string_view end,
                                       size_t longest, size_t& through) {
  bool moved = false;
  size_t searched = c.in_at;
  for (;;) {
    size_t at = c.in.find(end, searched);
    // However the client's bytes were cut into reads: one read may bring
    // both the limit's crossing and the end.
    if (at != std::string::npos && at + end.size() - c.in_at > longest) {
      return Step::kFailed;
    }
    if (at != std::string::npos) {
      through = at + end.size();
      return Step::kMoved;
    }
    if (c.pending() >= longest) return Step::kFailed;
    if (c.client_in) return moved ? Step::kMoved : Step::kWaiting;
    if (c.in_at > 0) {
      c.in.erase(0, c.in_at);
      c.in_at = 0;
    }
    // The end may begin in what was read before.
    searched = c.in.size() >= end.size() ? c.in.size() - (end.size() - 1) : 0;
    // Read into the loop's buffer, so that a connection keeps no more room
    // than its requests take.
    ssize_t n;
    do {
      n = recv(c.client, scratch_, kReadSize, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return c.in.empty() ? Step::kEnded : Step::kFailed;
    if (n < 0) {
      if (errno != EAGAIN) return Step::kFailed;
      c.client_in = true;
      return moved ? Step::kMoved : Step::kWaiting;
    }
    c.in.append(scratch_, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < kReadSize) c.client_in = true;
    moved = true;
  }
}

// The client's way.
Step ConnectionGate::Loop::Requesting(Connection& c) {
  using Reading = Connection::Reading;
  bool moved = false;
  auto waited = [&moved] { return moved ? Step::kMoved : Step::kWaiting; };
  for (;;) {
    switch (c.reading) {
      case Reading::kHead: {
        size_t through = 0;
        Step step = ReadThrough(c, "\r\n\r\n", kLongestHead, through);
        if (step == Step::kEnded) {
          // Between requests: a client that leaves ends the connection.
          c.reading = Reading::kDone;
          c.answer_done = true;
          return Step::kMoved;
        }
        if (through == 0) {
          if (step == Step::kFailed && c.pending() >= kLongestHead) {
            AnswerAndClose(c,
                           Answer(431, "Request Header Fields Too Large", ""));
            return Step::kMoved;
          }
          return step;
        }
        std::string head = c.in.substr(c.in_at, through - c.in_at);
        c.in_at = through;
        Dispatch(c, head);
        moved = true;
        break;
      }
      case Reading::kSwitching:
        if (c.to_client_pipe.held > 0) return waited();
        DropServer(c);
        Connect(c, std::move(*c.waiting));
        moved = true;
        break;
      case Reading::kConnecting:
        if (c.connecting) c.server_out = true;
        return waited();
      case Reading::kDone:
        return waited();
      case Reading::kSending: {
        Step sent = SendRest(c.server, c.to_server, c.to_server_sent,
                             c.server_out, moved);
        if (sent != Step::kMoved) {
          return sent == Step::kFailed ? sent : waited();
        }
        c.to_server.clear();
        c.to_server_sent = 0;
        c.reading = c.after_sending;
        moved = true;
        break;
      }
      case Reading::kBody:
      case Reading::kRaw: {
        bool raw = c.reading == Reading::kRaw;
        if (!raw && c.body_left == 0) {
          c.reading = c.after_body;
          moved = true;
          break;
        }
        // What was read with the head goes first.
        if (c.pending() > 0) {
          size_t take = raw ? c.pending()
                            : static_cast<size_t>(
                                  std::min<uint64_t>(c.pending(), c.body_left));
          c.to_server.assign(c.in, c.in_at, take);
          c.to_server_sent = 0;
          c.in_at += take;
          if (!raw) c.body_left -= take;
          c.after_sending = c.reading;
          c.reading = Reading::kSending;
          moved = true;
          break;
        }
        Step drained = Drain(c.to_server_pipe, c.server, c.server_out, moved);
        if (drained != Step::kMoved) {
          return drained == Step::kFailed ? drained : waited();
        }
        if (c.client_in) return waited();
        size_t size = raw ? kSpliceSize
                          : static_cast<size_t>(
                                std::min<uint64_t>(c.body_left, kSpliceSize));
        ssize_t n = SpliceSome(c.client, c.to_server_pipe.write, size);
        if (n == kWouldWait) {
          c.client_in = true;
          return waited();
        }
        if (n == kBroken) return Step::kFailed;
        if (n == 0) {
          // A body cut short leaves the server waiting for the rest.
          if (!raw) return Step::kFailed;
          shutdown(c.server, SHUT_WR);
          c.reading = Reading::kDone;
          return Step::kMoved;
        }
        if (static_cast<size_t>(n) < size) c.client_in = true;
        c.to_server_pipe.held += static_cast<size_t>(n);
        if (!raw) c.body_left -= static_cast<uint64_t>(n);
        moved = true;
        break;
      }
      case Reading::kChunkLine:
      case Reading::kTrailer: {
        size_t through = 0;
        Step step = ReadThrough(c, "\r\n", kLongestChunkLine, through);
        if (step == Step::kEnded) return Step::kFailed;
        if (through == 0) return step;
        std::string line = c.in.substr(c.in_at, through - c.in_at);
        c.in_at = through;
        if (c.reading == Reading::kChunkLine) {
          std::optional<uint64_t> size =
              ParseChunkSize(std::string_view(line).substr(0, line.size() - 2));
          if (!size) return Step::kFailed;
          if (*size == 0) {
            c.after_sending = Reading::kTrailer;
          } else {
            c.after_sending = Reading::kBody;
            // The data, then its CR LF.
            c.body_left = *size + 2;
            c.after_body = Reading::kChunkLine;
          }
        } else {
          c.after_sending = line == "\r\n" ? Reading::kHead : Reading::kTrailer;
        }
        c.to_server = std::move(line);
        c.to_server_sent = 0;
        c.reading = Reading::kSending;
        moved = true;
        break;
      }
    }
  }
}

void ConnectionGate::Loop::Dispatch(Connection& c, std::string_view head) {
  ParsedProxyRequest parsed = ParseProxyRequest(head);
  if (!parsed.request) {
    AnswerAndClose(c, Answer(parsed.error.status, parsed.error.reason, ""));
    return;
  }
  ProxyRequest& request = *parsed.request;
  bool tunnel = request.kind == ProxyRequest::Kind::kTunnel;
  if (!owner_.stopped_ && owner_.checks_->Refuses(request)) {
    owner_.Refused(request.host + ":" + std::to_string(request.port));
    AnswerAndClose(c, RefusalAnswer(tunnel));
    return;
  }
  std::string key = request.host + " " + std::to_string(request.port);
  if (!tunnel && c.server >= 0 && !c.server_ended && key == c.server_key) {
    StartSending(c, request);
  } else if (c.server >= 0) {
    c.waiting = std::move(request);
    c.reading = Connection::Reading::kSwitching;
  } else {
    Connect(c, std::move(request));
  }
}

void ConnectionGate::Loop::Connect(Connection& c, ProxyRequest request) {
  c.reading = Connection::Reading::kConnecting;
  c.server_key = request.host + " " + std::to_string(request.port);
  std::string host = request.HostForConnecting();
  for (char& ch : host) ch = g_ascii_tolower(ch);
  int port = request.port;
  c.waiting = std::move(request);
  c.addresses.clear();
  std::optional<Address> address;
  if (auto mapped = resolved_hosts_.find(host);
      mapped != resolved_hosts_.end()) {
    address = NumericAddress(mapped->second, port);
  } else {
    address = NumericAddress(host, port);
  }
  if (address) {
    c.addresses.push_back(*address);
    TryAddresses(c);
    return;
  }
  // Only now, once the host is known to be allowed, is its name looked up.
  if (!Lookups::Start(lookups_, {c.id, ++c.lookup, {}}, host, port)) {
    Unreachable(c);
  }
}

// A plain request answered by the gate would be a page of that host to the
// engine, which never reached it: the connection ends unanswered, and the
// engine fails the load as it does for a host it cannot reach. A tunnel's
// answer is read by the network process alone.
void ConnectionGate::Loop::Unreachable(Connection& c) {
  if (c.waiting && c.waiting->kind == ProxyRequest::Kind::kTunnel) {
    AnswerAndClose(c, Answer(502, "Bad Gateway", ""));
  } else {
    AnswerAndClose(c, "");
  }
}

// The addresses of the name in turn, until one takes the connection.
void ConnectionGate::Loop::TryAddresses(Connection& c) {
  while (!c.addresses.empty()) {
    Address address = c.addresses.front();
    c.addresses.erase(c.addresses.begin());
    int fd = socket(address.storage.ss_family,
                    SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int result;
    do {
      result = connect(fd, reinterpret_cast<sockaddr*>(&address.storage),
                       address.size);
    } while (result < 0 && errno == EINTR);
    if (result == 0 || errno == EINPROGRESS) {
      c.server = fd;
      c.connecting = result != 0;
      if (!c.connecting) Connected(c);
      return;
    }
    close(fd);
  }
  Unreachable(c);
}

void ConnectionGate::Loop::Connected(Connection& c) {
  c.connecting = false;
  SetNoDelay(c.server);
  c.server_ended = false;
  c.answer_done = false;
  ProxyRequest request = std::move(*c.waiting);
  c.waiting.reset();
  if (request.kind == ProxyRequest::Kind::kTunnel) {
    c.to_client = "HTTP/1.1 200 Connection established\r\n\r\n";
    c.to_client_sent = 0;
    c.reading = Connection::Reading::kRaw;
  } else {
    StartSending(c, request);
  }
}

void ConnectionGate::Loop::StartSending(Connection& c,
                                        const ProxyRequest& request) {
  using Body = ProxyRequest::Body;
  using Reading = Connection::Reading;
  c.to_server = request.forwarded_head;
  c.to_server_sent = 0;
  c.reading = Reading::kSending;
  switch (request.body) {
    case Body::kNone:
      c.after_sending = Reading::kHead;
      break;
    case Body::kLength:
      c.after_sending = Reading::kBody;
      c.body_left = request.length;
      c.after_body = Reading::kHead;
      break;
    case Body::kChunked:
      c.after_sending = Reading::kChunkLine;
      break;
    case Body::kUpgrade:
      c.after_sending = Reading::kRaw;
      break;
  }
}

// Nothing more is read from the client, and nothing of a server reaches it.
void ConnectionGate::Loop::AnswerAndClose(Connection& c, std::string answer) {
  DropServer(c);
  c.to_client = std::move(answer);
  c.to_client_sent = 0;
  c.close_after_answer = true;
  c.reading = Connection::Reading::kDone;
}

void ConnectionGate::Loop::DropServer(Connection& c) {
  if (c.server >= 0) {
    if (c.server_events != 0) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, c.server, nullptr);
    }
    close(c.server);
  }
  c.server_events = 0;
  c.server = -1;
  c.connecting = false;
  c.server_key.clear();
  // What the last server sent and the client did not take is dropped with
  // it: a fresh pipe holds nothing of it.
  for (Pipe* pipe : {&c.to_client_pipe, &c.to_server_pipe}) {
    if (pipe->held == 0) continue;
    pipe->Close();
    if (!pipe->Open()) pipe->Close();
  }
  c.server_ended = false;
  c.answer_done = false;
}

void ConnectionGate::Loop::Close(Connection& c) {
  if (c.closed) return;
  c.closed = true;
  --owner_.connections_;
  if (c.client_events != 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, c.client, nullptr);
  close(c.client);
  DropServer(c);
  c.to_client_pipe.Close();
  c.to_server_pipe.Close();
  auto found = connections_.find(c.id);
  if (found != connections_.end()) {
    closed_.push_back(std::move(found->second));
    connections_.erase(found);
  }
}

ConnectionGate::ConnectionGate(Options options)
    : checks_(std::make_unique<Checks>(options)) {
  // The system's first limit on descriptors is often 1,024, which a few
  // hundred connections would use up; the program polls, and takes more
  // where the system lets it.
  rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    rlim_t wanted = std::min<rlim_t>(files.rlim_max, 16384);
    if (files.rlim_cur < wanted) {
      files.rlim_cur = wanted;
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    // Room is left for the rest of the program.
    most_connections_ =
        std::max<long>(64, (static_cast<long>(files.rlim_cur) - 256) / 6);
  }
  int port = 0;
  listening_ = BindLoopback(port);
  if (listening_ >= 0 && listen(listening_, SOMAXCONN) == 0) {
    for (unsigned i = 0; i < kLoops; ++i) {
      auto loop = std::make_unique<Loop>(options, *this, listening_, i == 0);
      if (!loop->ready()) break;
      try {
        threads_.emplace_back([loop = loop.get()] { loop->Run(); });
      } catch (const std::system_error&) {
        break;
      }
      loops_.push_back(std::move(loop));
    }
  }
  if (threads_.empty()) {
    if (listening_ >= 0) close(listening_);
    listening_ = -1;
    std::fprintf(stderr,
                 "pipkin: the connection gate could not start: no page can "
                 "load\n");
    refusing_socket_ = BindLoopback(port);
    // Should even that fail, a port where nothing listens.
    if (refusing_socket_ < 0) port = 1;
  }
  proxy_address_ = "http://127.0.0.1:" + std::to_string(port);
}

ConnectionGate::~ConnectionGate() {
  for (auto& loop : loops_) loop->Quit();
  for (std::thread& thread : threads_) thread.join();
  loops_.clear();
  if (listening_ >= 0) close(listening_);
  if (refusing_socket_ >= 0) close(refusing_socket_);
}

void ConnectionGate::Refused(std::string host_and_port) {
  std::lock_guard lock(refused_mutex_);
  // A page that asks again and again must not fill the memory.
  constexpr size_t kKept = 1024;
  if (refused_.size() == kKept) {
    refused_.erase(refused_.begin(), refused_.begin() + kKept / 2);
  }
  refused_.push_back(std::move(host_and_port));
}

void ConnectionGate::FollowList(const ListAnnouncement& list) {
  checks_->Follow(list);
}

void ConnectionGate::SetGrants(std::string_view grants_text) {
  checks_->SetGrants(ParseGrantsFile(grants_text));
}

std::vector<std::string> ConnectionGate::refused() const {
  std::lock_guard lock(refused_mutex_);
  return refused_;
}

}  // namespace pipkin
