#ifndef PIPKIN_BENCH_SUPPORT_ENGINE_RUNS_H_
#define PIPKIN_BENCH_SUPPORT_ENGINE_RUNS_H_

#include <libsoup/soup.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

namespace pipkin::bench {

// Runs the thread's main loop until `done` holds.
void RunUntil(const bool& done);

// Runs it for two seconds, so that the engine's processes finish what the
// loads began before they are weighed.
void Settle();

// Makes `server` listen on 127.0.0.1 at a port of the system's choosing;
// the port, or 0 when it cannot.
int ListenOnLoopback(SoupServer* server);

// `count` servers listening on 127.0.0.1, each answering every path through
// `handler` with `data`, their ports in `ports[0]` to `ports[count - 1]`.
// Started in a process of the benchmark's own, which ends when one cannot
// listen: the run would measure nothing.
std::vector<SoupServer*> StartLoopbackServers(int count,
                                              SoupServerCallback handler,
                                              gpointer data, int* ports);

// Begins an answer that no cache keeps: every load asks the server again.
void AnswerUncached(SoupServerMessage* message);
// The pages' subresources, by their path's start: the tiny picture for
// "/image", a script for "/script", a style sheet for the rest.
void AnswerSubresource(SoupServerMessage* message, std::string_view path);

// Runs `measure` in a child process, with its standard error silenced, and
// reads its result (a plain struct) back: each subject is a fresh process
// with an engine of its own. `work` is emptied first.
template <typename Result, typename Measure>
bool RunInChild(const std::filesystem::path& work, Measure measure,
                Result& result) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return false;
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(1);
    Result child = measure();
    (void)!write(pipe_ends[1], &child, sizeof child);
    _exit(0);
  }
  close(pipe_ends[1]);
  bool read_all = read(pipe_ends[0], &result, sizeof result) ==
                  static_cast<ssize_t>(sizeof result);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return read_all;
}

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_ENGINE_RUNS_H_
