#ifndef PIPKIN_BENCH_SUPPORT_CHILD_PROCESS_H_
#define PIPKIN_BENCH_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "support/self_measure.h"

namespace pipkin::bench {

// A figure that could not be measured; printed as "nan".
constexpr double kNotMeasured = NAN;

struct ProcessRun {
  double seconds = kNotMeasured;
  long max_rss_kb = 0;
  int status = -1;
};

// Starts `args` with the given standard streams (empty: this process's)
// and variables set, without copying this process's memory, which may hold
// large lists: a forked copy would count in the child's peak and slow the
// start measured. -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& args, const std::string& input,
            const std::string& output, const std::string& errors,
            const std::vector<std::string>& variables = {},
            bool own_group = false);

// Waits for the child `pid`, started at `start`: its time, peak memory and
// exit status (-1 when it did not exit normally).
ProcessRun WaitForRun(pid_t pid, Clock::time_point start);

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_CHILD_PROCESS_H_
