/*
 * Keeps browser requests waiting until the caller answers them, all in one thread. A connection is
 * accepted into `connections_`, collects bytes there until its headers are complete, then moves to
 * `held_` as a Request, and leaves through Take. Its descriptor has one owner at each stage, and
 * whoever takes a request must pass it to Answer, which closes it. Sockets are read only inside
 * Take, through Poll and ReadFrom.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace pipkin::bench {

// The address asks for port 0, so the system chooses one and getsockname tells which. Up to 64 or
// so connections can queue in the kernel while nobody is in Take.
LoopbackServer::LoopbackServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0 ||
      listen(listener_, 64) != 0) {
    std::perror("loopback server");
    std::exit(1);
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer() {
  Reset();
  close(listener_);
}

std::string LoopbackServer::Origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Requests already handed out by Take are not in `held_`, so they stay open until the caller
// answers them.
void LoopbackServer::Reset() {
  for (Request& request : held_) close(request.fd);
  held_.clear();
  for (Connection& connection : connections_) close(connection.fd);
  connections_.clear();
  // Connections the previous browser opened that were never accepted.
  pollfd waiting{listener_, POLLIN, 0};
  // A zero timeout makes poll report only what is queued now, so the loop ends once the queue is
  // empty. Left there, an old connection would be accepted as if it came from the next browser.
  while (poll(&waiting, 1, 0) == 1) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    close(fd);
  }
}

// Held requests are searched, oldest first, before the deadline is checked. A zero timeout thus
// still finds one already held, and a request read in the last Poll is not missed.
std::optional<LoopbackServer::Request> LoopbackServer::Take(
    std::string_view prefix, std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (true) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (std::string_view(it->path).starts_with(prefix)) {
        Request request = *it;
        held_.erase(it);
        return request;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Each wait is cut to 100 ms: with 250 ms left, and nothing arriving, it waits about 100, 100
    // and 50.
    Poll(static_cast<int>(std::min<long>(left.count(), 100)));
  }
}

void LoopbackServer::Answer(Request& request, int status, std::string_view type,
                            std::string_view body) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) +
                      (status < 300 ? " OK" : " Not Found") +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\n"
                      "Content-Length: " +
                      std::to_string(body.size()) + "\r\n";
  if (!type.empty()) reply += "Content-Type: " + std::string(type) + "\r\n";
  reply += "\r\n";
  reply += body;
  // One write may send only part of the reply, so it goes on from `sent`. A failed write ends the
  // loop, and the connection is closed either way.
  for (size_t sent = 0; sent < reply.size();) {
    ssize_t written =
        write(request.fd, reply.data() + sent, reply.size() - sent);
    if (written <= 0) break;
    sent += static_cast<size_t>(written);
  }
  close(request.fd);
  request.fd = -1;
}

// Entry 0 is the listener and entry i stands for `connections_[i - 1]`. One call accepts at most
// one connection, whose bytes are first read by a later call.
void LoopbackServer::Poll(int timeout_ms) {
  std::vector<pollfd> waiting{{listener_, POLLIN, 0}};
  for (const Connection& connection : connections_) {
    waiting.push_back({connection.fd, POLLIN, 0});
  }
  if (poll(waiting.data(), waiting.size(), timeout_ms) <= 0) return;
  // From the back, so that removing a connection leaves the earlier indexes.
  for (size_t i = waiting.size() - 1; i > 0; --i) {
    // Hang-ups and errors count too, so that ReadFrom meets the end of the stream and drops the
    // connection.
    if (waiting[i].revents != 0) ReadFrom(i - 1);
  }
  if (waiting[0].revents & POLLIN) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) connections_.push_back({fd, ""});
  }
}

void LoopbackServer::ReadFrom(size_t index) {
  Connection& connection = connections_[index];
  char buffer[4096];
  ssize_t count = read(connection.fd, buffer, sizeof buffer);
  if (count <= 0) {
    close(connection.fd);
    connections_.erase(connections_.begin() + static_cast<long>(index));
    return;
  }
  connection.received.append(buffer, static_cast<size_t>(count));
  // Headers may come in pieces, so the bytes stay in `received` until the blank line ends them.
  if (connection.received.find("\r\n\r\n") == std::string::npos) return;
  // "GET /path HTTP/1.1"
  size_t start = connection.received.find(' ');
  size_t end = connection.received.find(' ', start + 1);
  // In "GET /image HTTP/1.1" the spaces are at 3 and 10, so six characters from 4 give "/image".
  // The copy is made before the erase, which invalidates `connection`; the descriptor stays open
  // and now belongs to the request.
  Request request{connection.fd,
                  connection.received.substr(start + 1, end - start - 1),
                  Clock::now()};
  connections_.erase(connections_.begin() + static_cast<long>(index));
  // Browsers ask for the icon by themselves, so it is refused at once and never shows up in Take.
  if (request.path.starts_with("/favicon")) {
    Answer(request, 404);
  } else {
    held_.push_back(std::move(request));
  }
}

}  // namespace pipkin::bench
