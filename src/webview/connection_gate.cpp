#include "webview/connection_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "addresscontrol/block_list_file.h"
#include "addresscontrol/host_verdict.h"
#include "webview/gobject_ptr.h"
#include "webview/proxy_request.h"

namespace pipkin {
namespace {

// A network process sends heads of a few hundred bytes; cookies can make
// them some kilobytes.
constexpr size_t kLongestHead = 64 * 1024;
constexpr size_t kLongestChunkLine = 4 * 1024;
// As much as a pipe holds by default: one splice moves what it can.
constexpr size_t kSpliceSize = 64 * 1024;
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

enum class Step { kMoved, kWaiting, kFailed };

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

}  // namespace

class ConnectionGate::Loop {
 public:
  Loop(Options options, ConnectionGate& owner, int listening, int port)
      : options_(std::move(options)),
        owner_(owner),
        listening_(listening),
        port_(port),
        epoll_(epoll_create1(EPOLL_CLOEXEC)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)),
        alive_(std::make_shared<Loop*>(this)),
        scratch_(kLongestHead) {}
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop() {
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    if (epoll_ >= 0) close(epoll_);
    close(listening_);
  }

  bool ready() const { return epoll_ >= 0; }

  void Run();
  // From any thread.
  void Quit() {
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        +[](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(idle, context_);
    g_source_unref(idle);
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
    GObjectPtr<GSocketConnection> server_socket;
    int server = -1;
    std::string server_key;
    GObjectPtr<GCancellable> connecting;
    std::optional<ProxyRequest> waiting;

    Reading reading = Reading::kHead;
    std::string line;  // the head or line being read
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

    bool client_in = false, client_out = false;
    bool server_in = false, server_out = false;
    uint32_t client_events = 0, server_events = 0;
    bool closed = false;
  };

  struct ConnectCall {
    std::shared_ptr<Loop*> alive;
    uint64_t id;
  };

  static gboolean OnEpoll(gint, GIOCondition, gpointer self);
  void Accept();
  void Progress(Connection& c);
  Step Answering(Connection& c);
  Step Requesting(Connection& c);
  // Reads from the client up to and including `end`, never beyond it.
  Step ReadThrough(Connection& c, std::string_view end, size_t longest,
                   bool& complete);
  void Dispatch(Connection& c);
  bool Refuses(const ProxyRequest& request);
  void Connect(Connection& c, ProxyRequest request);
  static void OnConnected(GObject* source, GAsyncResult* result, gpointer data);
  void StartSending(Connection& c, const ProxyRequest& request);
  void AnswerAndClose(Connection& c, std::string answer);
  void DropServer(Connection& c);
  void Watch(Connection& c, int fd, bool in, bool out, uint32_t& registered,
             uint64_t tag);
  void Close(Connection& c);
  Connection* Find(uint64_t id);

  Options options_;
  ConnectionGate& owner_;
  int listening_;
  int port_;
  int epoll_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::shared_ptr<Loop*> alive_;
  GObjectPtr<GSocketClient> connector_;
  std::optional<BlockListFile> list_;
  std::optional<HostVerdicts> verdicts_;
  uint64_t verdicts_generation_ = 0;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::vector<std::unique_ptr<Connection>> closed_;
  uint64_t next_id_ = 1;
  std::vector<char> scratch_;
};

void ConnectionGate::Loop::Run() {
  g_main_context_push_thread_default(context_);
  connector_ = GObjectPtr<GSocketClient>::Adopt(g_socket_client_new());
  // The gate is the way out: no proxy of the system's lies behind it.
  g_socket_client_set_enable_proxy(connector_.get(), FALSE);
  if (!options_.block_list_file.empty()) {
    list_.emplace(options_.block_list_file, options_.compiled_list_directory,
                  BlockListFile::Role::kReader);
  }
  epoll_event event = {};
  event.events = EPOLLIN;
  event.data.u64 = 0;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, listening_, &event);
  GSource* source = g_unix_fd_source_new(epoll_, G_IO_IN);
  g_source_set_callback(source, G_SOURCE_FUNC(OnEpoll), this, nullptr);
  g_source_attach(source, context_);

  g_main_loop_run(loop_);

  g_source_destroy(source);
  g_source_unref(source);
  *alive_ = nullptr;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> open;
  open.swap(connections_);
  for (auto& [id, connection] : open) Close(*connection);
  closed_.clear();
  // Connections being made end now, as cancelled, and let go of what they
  // hold.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  connector_.reset();
  g_main_context_pop_thread_default(context_);
}

gboolean ConnectionGate::Loop::OnEpoll(gint, GIOCondition, gpointer self) {
  auto* loop = static_cast<Loop*>(self);
  epoll_event events[64];
  int count = epoll_wait(loop->epoll_, events, 64, 0);
  for (int i = 0; i < count; ++i) {
    uint64_t tag = events[i].data.u64;
    if (tag == 0) {
      loop->Accept();
      continue;
    }
    Connection* c = loop->Find(tag >> 1);
    if (!c) continue;
    if (events[i].events & EPOLLERR) {
      loop->Close(*c);
      continue;
    }
    loop->Progress(*c);
  }
  // Freed once no event of this round can name them any more.
  loop->closed_.clear();
  return G_SOURCE_CONTINUE;
}

void ConnectionGate::Loop::Accept() {
  for (;;) {
    sockaddr_in peer = {};
    socklen_t size = sizeof peer;
    int fd = accept4(listening_, reinterpret_cast<sockaddr*>(&peer), &size,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    sockaddr_in local = {};
    size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    // Only the engine, which runs as this account, has any business here.
    // Where the kernel cannot be asked, the loopback alone keeps the rest
    // of the world out.
    std::optional<uid_t> account = PeerAccount(peer, local);
    if (peer.sin_family != AF_INET || (account && *account != getuid())) {
      close(fd);
      continue;
    }
    SetNoDelay(fd);
    auto connection = std::make_unique<Connection>();
    connection->id = next_id_++;
    connection->client = fd;
    if (!connection->to_server_pipe.Open() ||
        !connection->to_client_pipe.Open()) {
      connection->to_server_pipe.Close();
      close(fd);
      continue;
    }
    Connection& c = *connection;
    connections_.emplace(c.id, std::move(connection));
    Progress(c);
  }
}

ConnectionGate::Loop::Connection* ConnectionGate::Loop::Find(uint64_t id) {
  auto found = connections_.find(id);
  return found == connections_.end() ? nullptr : found->second.get();
}

// Moves bytes both ways until neither can move without waiting, then
// watches for what each way waits for.
void ConnectionGate::Loop::Progress(Connection& c) {
  for (;;) {
    c.client_in = c.client_out = c.server_in = c.server_out = false;
    Step answering = Answering(c);
    if (c.closed) return;
    if (answering == Step::kFailed) {
      Close(c);
      return;
    }
    Step requesting = Requesting(c);
    if (c.closed) return;
    if (requesting == Step::kFailed) {
      Close(c);
      return;
    }
    if (answering == Step::kWaiting && requesting == Step::kWaiting) break;
  }
  if (c.reading == Connection::Reading::kDone && c.answer_done) {
    Close(c);
    return;
  }
  Watch(c, c.client, c.client_in, c.client_out, c.client_events, c.id << 1);
  Watch(c, c.server, c.server_in, c.server_out, c.server_events, c.id << 1 | 1);
}

// What a socket is watched for is exactly what its way waits for: a
// socket that waits for nothing is not watched at all, as a closed peer
// would otherwise be reported again and again.
void ConnectionGate::Loop::Watch(Connection&, int fd, bool in, bool out,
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
  if (!c.to_client.empty()) {
    c.to_client.clear();
    c.to_client_sent = 0;
    if (c.close_after_answer) {
      Close(c);
      return Step::kMoved;
    }
  }
  if (c.server < 0 || c.answer_done) return waited();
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
    ssize_t n = SpliceSome(c.server, c.to_client_pipe.write, kSpliceSize);
    if (n == kWouldWait) {
      c.server_in = true;
      return waited();
    }
    if (n == kBroken) return Step::kFailed;
    if (n == 0) c.server_ended = true;
    c.to_client_pipe.held += static_cast<size_t>(n);
    moved = true;
  }
}

Step ConnectionGate::Loop::ReadThrough(Connection& c, std::string_view end,
                                       size_t longest, bool& complete) {
  complete = false;
  bool moved = false;
  while (!complete) {
    size_t room = longest - std::min(longest, c.line.size());
    if (room == 0) return Step::kFailed;
    // Looked at first, then taken exactly up to the end sought: what
    // follows stays in the socket for the next step.
    ssize_t n = recv(c.client, scratch_.data(), std::min(room, scratch_.size()),
                     MSG_PEEK);
    if (n == 0) return Step::kFailed;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return Step::kFailed;
      c.client_in = true;
      return moved ? Step::kMoved : Step::kWaiting;
    }
    size_t kept = c.line.size();
    // The end may begin in what was taken before.
    size_t tail = std::min(kept, end.size() - 1);
    std::string window = c.line.substr(kept - tail);
    window.append(scratch_.data(), static_cast<size_t>(n));
    size_t at = window.find(end);
    size_t take = static_cast<size_t>(n);
    if (at != std::string::npos) {
      take = at + end.size() - tail;
      complete = true;
    }
    size_t before = c.line.size();
    c.line.resize(before + take);
    ssize_t got = recv(c.client, c.line.data() + before, take, 0);
    if (got != static_cast<ssize_t>(take)) return Step::kFailed;
    moved = true;
  }
  return Step::kMoved;
}

// The client's way.
Step ConnectionGate::Loop::Requesting(Connection& c) {
  using Reading = Connection::Reading;
  bool moved = false;
  auto waited = [&moved] { return moved ? Step::kMoved : Step::kWaiting; };
  for (;;) {
    switch (c.reading) {
      case Reading::kHead: {
        if (c.line.empty()) {
          // Between requests: a client that leaves ends the connection.
          ssize_t n = recv(c.client, scratch_.data(), 1, MSG_PEEK);
          if (n == 0) {
            c.reading = Reading::kDone;
            c.answer_done = true;
            return Step::kMoved;
          }
        }
        bool complete = false;
        Step step = ReadThrough(c, "\r\n\r\n", kLongestHead, complete);
        if (!complete) {
          if (step == Step::kFailed && c.line.size() >= kLongestHead) {
            AnswerAndClose(c,
                           Answer(431, "Request Header Fields Too Large", ""));
            return Step::kMoved;
          }
          return step;
        }
        Dispatch(c);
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
      case Reading::kDone:
        return waited();
      case Reading::kSending: {
        Step sent = SendRest(c.server, c.to_server, c.to_server_sent,
                             c.server_out, moved);
        if (sent != Step::kMoved)
          return sent == Step::kFailed ? sent : waited();
        c.to_server.clear();
        c.to_server_sent = 0;
        c.reading = c.after_sending;
        moved = true;
        break;
      }
      case Reading::kBody:
      case Reading::kRaw: {
        bool raw = c.reading == Reading::kRaw;
        Step drained = Drain(c.to_server_pipe, c.server, c.server_out, moved);
        if (drained != Step::kMoved) {
          return drained == Step::kFailed ? drained : waited();
        }
        if (!raw && c.body_left == 0) {
          c.reading = c.after_body;
          moved = true;
          break;
        }
        ssize_t n = SpliceSome(c.client, c.to_server_pipe.write,
                               raw ? kSpliceSize
                                   : static_cast<size_t>(std::min<uint64_t>(
                                         c.body_left, kSpliceSize)));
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
        c.to_server_pipe.held += static_cast<size_t>(n);
        if (!raw) c.body_left -= static_cast<uint64_t>(n);
        moved = true;
        break;
      }
      case Reading::kChunkLine:
      case Reading::kTrailer: {
        bool complete = false;
        Step step = ReadThrough(c, "\r\n", kLongestChunkLine, complete);
        if (!complete) return step;
        std::string line = std::move(c.line);
        c.line.clear();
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

bool ConnectionGate::Loop::Refuses(const ProxyRequest& request) {
  if (owner_.stopped_) return false;
  if (!list_) return false;
  uint64_t generation = list_->Generation();
  if (!verdicts_ || generation != verdicts_generation_) {
    verdicts_.emplace(list_->ListInForce());
    verdicts_generation_ = generation;
  }
  if (request.kind == ProxyRequest::Kind::kTunnel) {
    return verdicts_->Of(request.host, request.port, kTunnelSchemes) ==
           HostVerdict::kBlocked;
  }
  const BlockList* list = list_->ListInForce();
  return !list || list->IsBlocked(request.address);
}

void ConnectionGate::Loop::Dispatch(Connection& c) {
  ParsedProxyRequest parsed = ParseProxyRequest(c.line);
  c.line.clear();
  if (!parsed.request) {
    AnswerAndClose(c, Answer(parsed.error.status, parsed.error.reason, ""));
    return;
  }
  ProxyRequest& request = *parsed.request;
  bool tunnel = request.kind == ProxyRequest::Kind::kTunnel;
  if (Refuses(request)) {
    {
      std::lock_guard lock(owner_.refused_mutex_);
      owner_.refused_.push_back(request.host + ":" +
                                std::to_string(request.port));
    }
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
  std::string host = request.HostForConnecting();
  for (char& ch : host) ch = g_ascii_tolower(ch);
  GObjectPtr<GSocketConnectable> target;
  if (auto mapped = options_.resolved_hosts.find(host);
      mapped != options_.resolved_hosts.end()) {
    target = GObjectPtr<GSocketConnectable>::Adopt(
        G_SOCKET_CONNECTABLE(g_inet_socket_address_new_from_string(
            mapped->second.c_str(), request.port)));
  } else {
    target = GObjectPtr<GSocketConnectable>::Adopt(
        g_network_address_new(host.c_str(), request.port));
  }
  c.server_key = request.host + " " + std::to_string(request.port);
  c.waiting = std::move(request);
  if (!target) {
    AnswerAndClose(c, Answer(502, "Bad Gateway", ""));
    return;
  }
  c.connecting = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  g_socket_client_connect_async(connector_.get(), target.get(),
                                c.connecting.get(), OnConnected,
                                new ConnectCall{alive_, c.id});
}

void ConnectionGate::Loop::OnConnected(GObject* source, GAsyncResult* result,
                                       gpointer data) {
  std::unique_ptr<ConnectCall> call(static_cast<ConnectCall*>(data));
  GSocketConnection* socket =
      g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, nullptr);
  GObjectPtr<GSocketConnection> owned =
      GObjectPtr<GSocketConnection>::Adopt(socket);
  Loop* loop = *call->alive;
  if (!loop) return;
  Connection* c = loop->Find(call->id);
  if (!c || c->closed) return;
  c->connecting.reset();
  if (!socket) {
    loop->AnswerAndClose(*c, Answer(502, "Bad Gateway", ""));
    loop->Progress(*c);
    return;
  }
  c->server_socket = std::move(owned);
  c->server = g_socket_get_fd(g_socket_connection_get_socket(socket));
  SetNoDelay(c->server);
  c->server_ended = false;
  c->answer_done = false;
  ProxyRequest request = std::move(*c->waiting);
  c->waiting.reset();
  if (request.kind == ProxyRequest::Kind::kTunnel) {
    c->to_client = "HTTP/1.1 200 Connection established\r\n\r\n";
    c->to_client_sent = 0;
    c->reading = Connection::Reading::kRaw;
  } else {
    loop->StartSending(*c, request);
  }
  loop->Progress(*c);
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
  if (c.connecting) g_cancellable_cancel(c.connecting.get());
  c.connecting.reset();
  if (c.server >= 0 && c.server_events != 0) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c.server, nullptr);
  }
  c.server_events = 0;
  c.server = -1;
  // Closes the socket.
  c.server_socket.reset();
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

ConnectionGate::ConnectionGate(Options options) {
  int port = 0;
  int listening = BindLoopback(port);
  if (listening >= 0 && listen(listening, SOMAXCONN) == 0) {
    loop_ = std::make_unique<Loop>(std::move(options), *this, listening, port);
    if (loop_->ready()) {
      try {
        thread_ = std::thread([this] { loop_->Run(); });
      } catch (const std::system_error&) {
      }
    }
    if (!thread_.joinable()) loop_.reset();
  } else if (listening >= 0) {
    close(listening);
  }
  if (!thread_.joinable()) {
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
  if (thread_.joinable()) {
    loop_->Quit();
    thread_.join();
  }
  loop_.reset();
  if (refusing_socket_ >= 0) close(refusing_socket_);
}

std::vector<std::string> ConnectionGate::refused() const {
  std::lock_guard lock(refused_mutex_);
  return refused_;
}

}  // namespace pipkin
