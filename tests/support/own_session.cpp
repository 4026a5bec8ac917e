#include "support/own_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace pipkin::testing {

namespace {

using namespace std::chrono_literals;

// Keeps the bus and what the bus starts (the accessibility bus, its
// registry, the settings service) in one process group, and ends the group
// once its standard input closes: when the test program closes it, or ends
// in whatever way. The bus alone would leave behind a service that was
// still starting as it went.
constexpr char kSessionKeeper[] = R"(
command -v dbus-daemon >/dev/null || { echo "no dbus-daemon" >&2; exit 1; }
dbus-daemon --session --nofork --nopidfile --address="$1" --print-address=3 \
  3>&1 >/dev/null 2>&1 </dev/null &
read -r _
kill -TERM 0
)";

void LeadOwnGroup(gpointer) { setpgid(0, 0); }

// The first line the bus prints, its address; empty when none comes within
// the time.
std::string ReadAddress(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string read;
  while (read.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, left.count()) <= 0) return "";
    char buffer[256];
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) return "";
    read.append(buffer, count);
  }
  return read.substr(0, read.find('\n'));
}

}  // namespace

OwnSession::OwnSession() {
  setenv("HOME", home_.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home_.Path("config").c_str(), 1);
  setenv("XDG_DATA_HOME", home_.Path("data").c_str(), 1);
  setenv("XDG_CACHE_HOME", home_.Path("cache").c_str(), 1);
  // For the user alone, as a login's is; the short name leaves room for
  // the sockets made in it.
  std::string runtime = home_.Path("run");
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The accessibility bus is the one this session's bus starts.
  unsetenv("AT_SPI_BUS_ADDRESS");
}

OwnSession::~OwnSession() {
  if (!keeper_) return;
  close(keeper_input_);
  waitpid(keeper_, nullptr, 0);
  g_spawn_close_pid(keeper_);
}

std::optional<std::string> OwnSession::StartBus() {
  std::string listen = "unix:path=" + home_.Path("run/bus");
  const char* argv[] = {"/bin/sh", "-c",           kSessionKeeper,
                        "session", listen.c_str(), nullptr};
  int output = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                G_SPAWN_DO_NOT_REAP_CHILD, LeadOwnGroup,
                                nullptr, &keeper_, &keeper_input_, &output,
                                nullptr, &error)) {
    std::string reason = error->message;
    g_error_free(error);
    return "the session did not start: " + reason;
  }
  // The pipe must not outlive this program in the processes it starts:
  // the engine's would hold the session open.
  fcntl(keeper_input_, F_SETFD, FD_CLOEXEC);
  std::string address = ReadAddress(output, 10s);
  close(output);
  if (address.empty()) return "dbus-daemon gave no address";
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return std::nullopt;
}

}  // namespace pipkin::testing
