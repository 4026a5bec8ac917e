/*
 * Starts a program and measures it to its end. Spawn prepares redirections, process group,
 * environment and arguments, then makes one posix_spawn call. The caller passes the pid it returns
 * to WaitForRun, along with a start time of its own. A failed start travels as pid -1 and comes
 * out as a ProcessRun with its default values.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace pipkin::bench {

// `args` needs at least the program's path, which is used as given: posix_spawn does not search
// PATH.
pid_t Spawn(const std::vector<std::string>& args, const std::string& input,
            const std::string& output, const std::string& errors,
            const std::vector<std::string>& variables, bool own_group) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  }
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!errors.empty()) {
    // Errors are appended, so several runs can share one file, while the output file is emptied at
    // each start.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child lead a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    std::string_view text(*variable);
    // The names are compared with their "=", so a given "HOME=/tmp" replaces "HOME=/root" but
    // leaves "HOMEPAGE=x" alone.
    bool replaced = std::any_of(variables.begin(), variables.end(),
                                [&](const std::string& given) {
                                  return text.substr(0, text.find('=') + 1) ==
                                         given.substr(0, given.find('=') + 1);
                                });
    if (!replaced) environment.emplace_back(text);
  }
  environment.insert(environment.end(), variables.begin(), variables.end());
  // These arrays point into the strings of `args` and `environment`, so neither may change before
  // the spawn.
  std::vector<char*> argv, envp;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  for (const std::string& text : environment)
    envp.push_back(const_cast<char*>(text.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                  envp.data()) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

ProcessRun WaitForRun(pid_t pid, Clock::time_point start) {
  ProcessRun run;
  int status = 0;
  rusage usage{};
  // wait4 takes -1 to mean any child, so without the check a failed start could reap another run's
  // process.
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    // The time ends when the child is reaped, so a caller that waits late adds its own delay.
    run.seconds = SecondsSince(start);
    run.max_rss_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

}  // namespace pipkin::bench
