// The gate on its own, spoken to as the engine's network process speaks to
// it, in front of servers of the test's own on 127.0.0.1 that count every
// TCP connection they take.
#include "webview/connection_gate.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addresscontrol/block_list_file.h"
#include "addresscontrol/grants.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Every blocking read of the test gives up after this: a test that would
// hang fails instead.
constexpr int kTimeoutSeconds = 20;

int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval timeout = {kTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Up to and including `end`; what came before it when the peer closed or
// the time ran out.
std::string ReadThrough(int fd, std::string_view end) {
  std::string text;
  char c;
  while (!text.ends_with(end) && recv(fd, &c, 1, 0) == 1) text += c;
  return text;
}

std::string ReadExactly(int fd, size_t size) {
  std::string text(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t n = recv(fd, text.data() + got, size - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// A server on 127.0.0.1 that serves each connection it accepts with
// `serve`, on a thread of its own.
class TestServer {
 public:
  explicit TestServer(std::function<void(int fd, TestServer&)> serve)
      : serve_(std::move(serve)) {
    listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listening_, 64);
    acceptor_ = std::thread([this] {
      for (;;) {
        int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        {
          std::lock_guard lock(mutex_);
          ++connections_;
        }
        recorded_.notify_all();
        timeval timeout = {kTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] {
          serve_(fd, *this);
          close(fd);
        });
      }
    });
  }
  ~TestServer() {
    shutdown(listening_, SHUT_RDWR);
    close(listening_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& worker : workers_) worker.join();
  }

  int port() const { return port_; }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }
  // The gate may answer a tunnel before this server's accept has counted
  // the connection: waits until `count` were, or the time runs out.
  bool WaitForConnections(int count) {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, std::chrono::seconds(kTimeoutSeconds),
                              [&] { return connections_ >= count; });
  }

  void Record(std::string text) {
    {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(text));
    }
    recorded_.notify_all();
  }
  // Waits until `count` reads were recorded, or the time runs out.
  bool WaitForReceived(size_t count) {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, std::chrono::seconds(kTimeoutSeconds),
                              [&] { return received_.size() >= count; });
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::function<void(int, TestServer&)> serve_;
  int listening_ = -1;
  int port_ = 0;
  std::atomic<int> connections_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<std::string> received_;
  std::condition_variable recorded_;
};

// Sends back what it reads until the client stops sending, then closes.
void Echo(int fd, TestServer&) {
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    SendAll(fd, std::string_view(buffer, static_cast<size_t>(n)));
  }
}

std::string Served(const std::string& path) {
  std::string answer = "served " + path;
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) +
         "\r\n\r\n" + answer;
}

// Answers each request with Served(its path) and records what it read of
// it, head and body, keeping the connection.
void Http(int fd, TestServer& server) {
  for (;;) {
    std::string request = ReadThrough(fd, "\r\n\r\n");
    if (!request.ends_with("\r\n\r\n")) return;
    std::string path = request.substr(request.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    if (size_t at = request.find("Content-Length: "); at != std::string::npos) {
      request += ReadExactly(fd, std::stoul(request.substr(at + 16)));
    } else if (request.find("chunked") != std::string::npos) {
      request += ReadThrough(fd, "\r\n0\r\n");
      for (std::string line; line != "\r\n";) {
        line = ReadThrough(fd, "\r\n");
        if (line.empty()) return;
        request += line;
      }
    }
    server.Record(request);
    SendAll(fd, Served(path));
    if (request.find("Connection: close") != std::string::npos) return;
  }
}

class ConnectionGateTest : public ::testing::Test {
 protected:
  ConnectionGateTest() : listed_(Http), allowed_(Http) {}

  void SetUp() override {
    SaveList({listed_.authority()});
    gate_.emplace(ConnectionGate::Options{ListPath(), ""});
    ASSERT_TRUE(gate_->running());
    port_ = std::stoi(
        gate_->proxy_address().substr(gate_->proxy_address().rfind(':') + 1));
  }

  std::string ListPath() const { return dir_.Path("nosurf.txt"); }
  // As the program saves it: a new file in place of the old.
  void SaveList(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteBytes(ListPath() + ".new", text);
    std::filesystem::rename(ListPath() + ".new", ListPath());
  }

  int Client() const { return ConnectTo(port_); }

  // A request through the gate on a new connection, read to its end.
  std::string Exchange(const std::string& request) {
    int fd = Client();
    SendAll(fd, request);
    std::string answer = ReadToEnd(fd);
    close(fd);
    return answer;
  }

  // `last`: the server closes the connection once it answered.
  static std::string Get(const std::string& address, bool last = false) {
    return "GET " + address + " HTTP/1.1\r\nHost: x\r\n" +
           (last ? "Connection: close\r\n" : "") + "\r\n";
  }
  static std::string Connect(const std::string& authority) {
    return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
           "\r\n\r\n";
  }

  TempDir dir_;
  TestServer listed_;
  TestServer allowed_;
  std::optional<ConnectionGate> gate_;
  int port_ = 0;
};

constexpr char kRefusedTunnel[] =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

TEST_F(ConnectionGateTest, TunnelToAListedHostIsRefusedWithoutConnecting) {
  EXPECT_EQ(Exchange(Connect(listed_.authority())), kRefusedTunnel);
  // Bytes sent at once after the request, as a TLS client might, go
  // nowhere either.
  EXPECT_EQ(Exchange(Connect(listed_.authority()) + "\x16\x03\x01 hello"),
            kRefusedTunnel);
  EXPECT_EQ(listed_.connections(), 0);
  EXPECT_EQ(gate_->refused(), (std::vector<std::string>{listed_.authority(),
                                                        listed_.authority()}));
}

// A parent's site grant opens its host at the gate too, until its end,
// which the gate reads from the grant itself.
TEST_F(ConnectionGateTest, SiteGrantLetsItsHostThroughUntilItsEnd) {
  int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  std::string site = "http://" + listed_.authority() + "/";
  gate_->SetGrants(GrantsFileText({SiteGrant(site, now - 5, now + 900)}));
  int fd = Client();
  SendAll(fd, Connect(listed_.authority()));
  EXPECT_EQ(ReadThrough(fd, "\r\n\r\n"),
            "HTTP/1.1 200 Connection established\r\n\r\n");
  close(fd);
  EXPECT_EQ(Exchange(Get(site + "granted", true)), Served("/granted"));
  // A page grant is no grant of its host's other pages.
  gate_->SetGrants(
      GrantsFileText({PageGrant(site + "page", now - 5, now + 900)}));
  EXPECT_EQ(Exchange(Connect(listed_.authority())), kRefusedTunnel);
  EXPECT_EQ(Exchange(Get(site + "page", true)), Served("/page"));
  EXPECT_TRUE(Exchange(Get(site + "other", true)).starts_with("HTTP/1.1 403"));
  // Ended a second ago.
  gate_->SetGrants(GrantsFileText({SiteGrant(site, now - 900, now - 1)}));
  EXPECT_EQ(Exchange(Connect(listed_.authority())), kRefusedTunnel);
}

TEST_F(ConnectionGateTest, TunnelCarriesBothWaysAndEndsOneWayAtATime) {
  TestServer echo(Echo);
  int fd = Client();
  SendAll(fd, Connect(echo.authority()));
  EXPECT_EQ(ReadThrough(fd, "\r\n\r\n"),
            "HTTP/1.1 200 Connection established\r\n\r\n");
  // Much more than a pipe holds, so that both ways wait on each other.
  std::string data;
  for (int i = 0; data.size() < (8 << 20); ++i) data += std::to_string(i);
  std::thread sender([&] {
    SendAll(fd, data);
    shutdown(fd, SHUT_WR);
  });
  std::string back = ReadToEnd(fd);
  sender.join();
  close(fd);
  EXPECT_TRUE(back == data) << back.size() << " of " << data.size();
  EXPECT_TRUE(echo.WaitForConnections(1));
  EXPECT_EQ(echo.connections(), 1);
}

TEST_F(ConnectionGateTest, RequestReachesItsServerInTheServersForm) {
  int fd = Client();
  SendAll(fd, "GET http://" + allowed_.authority() +
                  "/page?x=1 HTTP/1.1\r\nHost: " + allowed_.authority() +
                  "\r\nProxy-Connection: keep-alive\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(ReadExactly(fd, Served("/page?x=1").size()), Served("/page?x=1"));
  // The next request on the connection takes the same server connection.
  SendAll(fd, Get("http://" + allowed_.authority() + "/next"));
  EXPECT_EQ(ReadExactly(fd, Served("/next").size()), Served("/next"));
  close(fd);
  EXPECT_EQ(allowed_.connections(), 1);
  std::vector<std::string> received = allowed_.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], "GET /page?x=1 HTTP/1.1\r\nHost: " +
                             allowed_.authority() + "\r\nAccept: */*\r\n\r\n");
}

// Plain requests show their whole address, checked as a page's would be:
// a listed path of an allowed host is refused too.
TEST_F(ConnectionGateTest, RequestForAListedAddressIsRefusedWithoutConnecting) {
  SaveList({listed_.authority(), allowed_.authority() + "/private/"});
  for (const std::string& address :
       {"http://" + listed_.authority() + "/",
        "ws://" + listed_.authority() + "/socket",
        "http://" + allowed_.authority() + "/private/page"}) {
    SCOPED_TRACE(address);
    std::string answer = Exchange(Get(address));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << answer;
    EXPECT_NE(answer.find("SITE BLOQUED"), std::string::npos);
  }
  EXPECT_EQ(listed_.connections(), 0);
  EXPECT_EQ(allowed_.connections(), 0);
  EXPECT_EQ(Exchange(Get("http://" + allowed_.authority() + "/public", true)),
            Served("/public"));
  EXPECT_EQ(allowed_.connections(), 1);
}

TEST_F(ConnectionGateTest, LaterRequestOnTheConnectionIsCheckedToo) {
  int fd = Client();
  SendAll(fd, Get("http://" + allowed_.authority() + "/first"));
  EXPECT_EQ(ReadExactly(fd, Served("/first").size()), Served("/first"));
  SendAll(fd, Get("http://" + listed_.authority() + "/second"));
  std::string answer = ReadToEnd(fd);
  close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;
  EXPECT_EQ(listed_.connections(), 0);
}

TEST_F(ConnectionGateTest, RequestForAnotherServerOnTheConnectionGoesThere) {
  TestServer other(Http);
  int fd = Client();
  SendAll(fd, Get("http://" + allowed_.authority() + "/a"));
  EXPECT_EQ(ReadExactly(fd, Served("/a").size()), Served("/a"));
  SendAll(fd, Get("http://" + other.authority() + "/b"));
  EXPECT_EQ(ReadExactly(fd, Served("/b").size()), Served("/b"));
  close(fd);
  EXPECT_EQ(allowed_.received().size(), 1u);
  EXPECT_EQ(other.received().size(), 1u);
}

// The gate finds where each request ends, so that the request after a
// body is checked as a request, never passed on as part of the body.
TEST_F(ConnectionGateTest, BodiesAreCarriedWholeAndTheNextRequestChecked) {
  TestServer server(Http);
  std::string to = "http://" + server.authority();
  std::string inside = Get("http://" + listed_.authority() + "/");
  int fd = Client();
  SendAll(fd, "POST " + to +
                  "/length HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world");
  EXPECT_EQ(ReadExactly(fd, Served("/length").size()), Served("/length"));
  // Chunks, an extension and a trailer.
  SendAll(fd, "POST " + to +
                  "/chunks HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\n");
  EXPECT_EQ(ReadExactly(fd, Served("/chunks").size()), Served("/chunks"));
  // What looks like a request inside a body is body.
  SendAll(fd, "POST " + to + "/inside HTTP/1.1\r\nContent-Length: " +
                  std::to_string(inside.size()) + "\r\n\r\n" + inside);
  EXPECT_EQ(ReadExactly(fd, Served("/inside").size()), Served("/inside"));
  SendAll(fd, Get("http://" + listed_.authority() + "/after"));
  EXPECT_TRUE(ReadToEnd(fd).starts_with("HTTP/1.1 403"));
  close(fd);
  std::vector<std::string> received = server.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_TRUE(received[0].ends_with("\r\n\r\nhello world")) << received[0];
  EXPECT_TRUE(
      received[1].ends_with("\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\n"))
      << received[1];
  EXPECT_TRUE(received[2].ends_with("\r\n\r\n" + inside)) << received[2];
  EXPECT_EQ(listed_.connections(), 0);
}

TEST_F(ConnectionGateTest, WebSocketRunsFreelyOnceUpgraded) {
  TestServer server([](int fd, TestServer& server) {
    server.Record(ReadThrough(fd, "\r\n\r\n"));
    SendAll(fd, "HTTP/1.1 101 Switching Protocols\r\n\r\n");
    Echo(fd, server);
  });
  int fd = Client();
  SendAll(fd, "GET ws://" + server.authority() +
                  "/socket HTTP/1.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\n\r\n");
  EXPECT_EQ(ReadThrough(fd, "\r\n\r\n"),
            "HTTP/1.1 101 Switching Protocols\r\n\r\n");
  // Frames are no requests: nothing of them is read as one.
  std::string frames =
      "GET http://" + listed_.authority() + "/ HTTP/1.1\r\n\r\n";
  SendAll(fd, frames);
  EXPECT_EQ(ReadExactly(fd, frames.size()), frames);
  close(fd);
  EXPECT_TRUE(server.received()[0].starts_with("GET /socket HTTP/1.1\r\n"));
}

TEST_F(ConnectionGateTest, StoppedAddressControlLetsEverythingThrough) {
  gate_->SetAddressControlStopped(true);
  std::string answer =
      Exchange(Get("http://" + listed_.authority() + "/", true));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
  int fd = Client();
  SendAll(fd, Connect(listed_.authority()));
  EXPECT_EQ(ReadThrough(fd, "\r\n\r\n"),
            "HTTP/1.1 200 Connection established\r\n\r\n");
  close(fd);
  ASSERT_TRUE(listed_.WaitForConnections(2));

  gate_->SetAddressControlStopped(false);
  EXPECT_EQ(Exchange(Connect(listed_.authority())), kRefusedTunnel);
  EXPECT_EQ(listed_.connections(), 2);
}

TEST_F(ConnectionGateTest, SavedListActsFromTheNextConnection) {
  SaveList({allowed_.authority()});
  EXPECT_EQ(Exchange(Connect(allowed_.authority())), kRefusedTunnel);
  int fd = Client();
  SendAll(fd, Connect(listed_.authority()));
  EXPECT_EQ(ReadThrough(fd, "\r\n\r\n"),
            "HTTP/1.1 200 Connection established\r\n\r\n");
  close(fd);
  EXPECT_EQ(allowed_.connections(), 0);
}

// Told of its owner's lists, the gate follows them rather than the file: a
// save acts once its owner puts it in force, and so does the owner's word
// that the list cannot be read.
TEST_F(ConnectionGateTest, FollowsTheListItsOwnerPutsInForce) {
  BlockListFile owner(ListPath(), dir_.Path("cache"),
                      BlockListFile::Role::kWriter);
  owner.Update();
  gate_->FollowList(*owner.Announcement());
  auto tunnels = [&](const TestServer& server) {
    int fd = Client();
    SendAll(fd, Connect(server.authority()));
    bool through = ReadThrough(fd, "\r\n\r\n") ==
                   "HTTP/1.1 200 Connection established\r\n\r\n";
    close(fd);
    return through;
  };
  EXPECT_FALSE(tunnels(listed_));

  SaveList({allowed_.authority()});
  EXPECT_FALSE(tunnels(listed_));
  EXPECT_TRUE(tunnels(allowed_));
  owner.Update();
  gate_->FollowList(*owner.Announcement());
  EXPECT_TRUE(tunnels(listed_));
  EXPECT_FALSE(tunnels(allowed_));

  std::filesystem::remove(ListPath());
  std::filesystem::create_directory(ListPath());
  owner.Update();
  gate_->FollowList(*owner.Announcement());
  EXPECT_FALSE(tunnels(listed_));
  EXPECT_FALSE(tunnels(allowed_));
}

// A list that cannot be read blocks every address, and the gate every
// connection: a host that no list named as much as a listed one.
TEST_F(ConnectionGateTest, ListThatCannotBeReadRefusesEveryConnection) {
  std::filesystem::remove(ListPath());
  std::filesystem::create_directory(ListPath());
  EXPECT_EQ(Exchange(Connect(allowed_.authority())), kRefusedTunnel);
  EXPECT_TRUE(Exchange(Get("http://" + allowed_.authority() + "/", true))
                  .starts_with("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_EQ(allowed_.connections(), 0);

  std::filesystem::remove(ListPath());
  EXPECT_EQ(Exchange(Get("http://" + allowed_.authority() + "/", true)),
            Served("/"));
}

// The host alone cannot tell whether a tunnel's address is an excepted
// one: it is let through, for the page-level checks to decide.
TEST_F(ConnectionGateTest, TunnelToAHostWithExceptionsIsLetThrough) {
  SaveList({listed_.authority(), "@@" + listed_.authority() + "/homework/"});
  int fd = Client();
  SendAll(fd, Connect(listed_.authority()));
  EXPECT_EQ(ReadThrough(fd, "\r\n\r\n"),
            "HTTP/1.1 200 Connection established\r\n\r\n");
  close(fd);
  SaveList({"*", "@@kids.example"});
  EXPECT_EQ(Exchange(Connect(listed_.authority())), kRefusedTunnel);
}

TEST_F(ConnectionGateTest, NamesGivenToTheGateAreResolvedByIt) {
  gate_.reset();
  gate_.emplace(ConnectionGate::Options{
      ListPath(),
      "",
      {{"allowed.test", "127.0.0.1"}, {"listed.test", "127.0.0.1"}}});
  port_ = std::stoi(
      gate_->proxy_address().substr(gate_->proxy_address().rfind(':') + 1));
  SaveList({"listed.test"});
  std::string answer = Exchange(Get(
      "http://Allowed.Test:" + std::to_string(allowed_.port()) + "/x", true));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
  EXPECT_EQ(Exchange(Connect("listed.test:" + std::to_string(listed_.port()))),
            kRefusedTunnel);
  EXPECT_EQ(listed_.connections(), 0);
}

// "localhost" may name ::1 first, where the test's server does not listen:
// the next address takes the connection. A listed name is refused before
// any lookup: one that names nothing would be answered 502 after it.
TEST_F(ConnectionGateTest, NameIsLookedUpOnceAllowedAndEachAddressTried) {
  // The port on ::1 is held, never listened on, so that no other test's
  // server can take it there and answer for the test's own.
  int held = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 v6 = {};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_loopback;
  v6.sin6_port = htons(static_cast<uint16_t>(allowed_.port()));
  if (held < 0 ||
      bind(held, reinterpret_cast<sockaddr*>(&v6), sizeof v6) != 0) {
    if (held >= 0) close(held);
    GTEST_SKIP() << "the test server's port is taken on ::1";
  }
  std::string answer = Exchange(
      Get("http://localhost:" + std::to_string(allowed_.port()) + "/x", true));
  EXPECT_EQ(answer, Served("/x"));
  close(held);
  SaveList({"nowhere.invalid"});
  EXPECT_EQ(Exchange(Connect("nowhere.invalid:443")), kRefusedTunnel);
}

TEST_F(ConnectionGateTest, AnswersWhatItCannotServeAndCloses) {
  struct Case {
    std::string request;
    std::string status_line;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: " + allowed_.authority() + "\r\n\r\n",
       "HTTP/1.1 400 not a whole address\r\n"},
      {"GET http://" + allowed_.authority() +
           "/ HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      // Port 1 on the loopback: nobody listens there. A plain request gets
      // no answer, which the engine would show as a page of that host.
      {Get("http://127.0.0.1:1/"), ""},
      {Get("http://no-such-host.invalid/"), ""},
      {Connect("no-such-host.invalid:443"), "HTTP/1.1 502 Bad Gateway\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    std::string answer = Exchange(c.request);
    if (c.status_line.empty()) {
      EXPECT_EQ(answer, "");
    } else {
      EXPECT_TRUE(answer.starts_with(c.status_line)) << answer;
    }
  }
  EXPECT_EQ(allowed_.connections(), 0);
}

// The head's limit holds however the client's bytes are cut into reads:
// here the read that crosses it is likely to bring the head's end too.
TEST_F(ConnectionGateTest, HeadPastItsLimitIsRefusedWhereverItsEndArrives) {
  std::string request = "GET http://" + allowed_.authority() +
                        "/ HTTP/1.1\r\nX: " + std::string(66000, 'a') +
                        "\r\n\r\n";
  for (size_t first : {size_t{60000}, size_t{65530}, request.size() - 2}) {
    SCOPED_TRACE(first);
    int fd = Client();
    SendAll(fd, request.substr(0, first));
    // Until the gate's side has taken what was sent: the rest then comes
    // in a read of its own.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int unsent = 1;
    while (ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    SendAll(fd, request.substr(first));
    std::string answer = ReadToEnd(fd);
    close(fd);
    EXPECT_TRUE(
        answer.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"))
        << answer.substr(0, 80);
  }
  EXPECT_EQ(allowed_.connections(), 0);
}

TEST_F(ConnectionGateTest, ClientThatLeavesTakesItsServerConnectionAlong) {
  TestServer server([](int fd, TestServer& server) {
    // Reads until the gate closes its side.
    server.Record(ReadToEnd(fd));
  });
  int fd = Client();
  SendAll(fd, Connect(server.authority()));
  ReadThrough(fd, "\r\n\r\n");
  SendAll(fd, "partial");
  close(fd);
  // The server's read ends: the gate closed its connection to the server.
  ASSERT_TRUE(server.WaitForReceived(1));
  EXPECT_EQ(server.received()[0], "partial");
}

// Root only, where the test can be another account.
TEST_F(ConnectionGateTest, ClientOfAnotherAccountIsTurnedAway) {
  passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || !nobody) GTEST_SKIP() << "needs root and 'nobody'";
  pid_t child = fork();
  if (child == 0) {
    if (setuid(nobody->pw_uid) != 0) _exit(2);
    int fd = ConnectTo(port_);
    SendAll(fd, Get("http://" + allowed_.authority() + "/"));
    _exit(ReadToEnd(fd).empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(allowed_.connections(), 0);
  // This account's own client is served.
  EXPECT_EQ(Exchange(Get("http://" + allowed_.authority() + "/", true)),
            Served("/"));
}

}  // namespace
}  // namespace pipkin
