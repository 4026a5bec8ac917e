#ifndef PIPKIN_BENCH_SUPPORT_LOOPBACK_SERVER_H_
#define PIPKIN_BENCH_SUPPORT_LOOPBACK_SERVER_H_

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/self_measure.h"

namespace pipkin::bench {

// An HTTP server on 127.0.0.1 that holds every request until the benchmark
// answers it, so that a page in a browser of its own can be made to wait
// for the benchmark's signal. It runs in the caller's thread: requests are
// read only while Take() waits, and each is stamped with the moment its
// headers were complete.
class LoopbackServer {
 public:
  struct Request {
    int fd = -1;
    std::string path;
    Clock::time_point arrived;
  };

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string Origin() const;

  // The first request whose path begins with `prefix`, held already or new;
  // none if none came within `timeout`. Other requests stay held.
  std::optional<Request> Take(std::string_view prefix,
                              std::chrono::milliseconds timeout);

  // Answers and closes the request's connection.
  static void Answer(Request& request, int status, std::string_view type = "",
                     std::string_view body = "");

  // Forgets the previous browser, which must have ended: every held
  // request and every connection it opened is closed.
  void Reset();

 private:
  struct Connection {
    int fd;
    std::string received;
  };

  void Poll(int timeout_ms);
  void ReadFrom(size_t connection);

  int listener_ = -1;
  int port_ = 0;
  std::vector<Connection> connections_;
  std::deque<Request> held_;
};

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_LOOPBACK_SERVER_H_
