#ifndef PIPKIN_BENCH_SUPPORT_CHECK_TIMING_H_
#define PIPKIN_BENCH_SUPPORT_CHECK_TIMING_H_

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace pipkin::bench {

// The time of one check of each address, over `rounds` rounds after a
// warm-up, in nanoseconds: its median and 99th percentile.
struct CheckTiming {
  double median_ns = 0;
  double p99_ns = 0;
};

// `List` answers IsBlocked(address). Rounds stop after `most_seconds`:
// the slow shapes take milliseconds a check.
template <typename List>
CheckTiming TimeChecks(const List& list,
                       const std::vector<std::string>& addresses, size_t rounds,
                       double most_seconds = 3) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ns;
  for (const std::string& address : addresses) list.IsBlocked(address);
  Clock::time_point begin = Clock::now();
  for (size_t round = 0;
       round < rounds &&
       std::chrono::duration<double>(Clock::now() - begin).count() <
           most_seconds;
       ++round) {
    for (const std::string& address : addresses) {
      Clock::time_point start = Clock::now();
      volatile bool blocked = list.IsBlocked(address);
      (void)blocked;
      ns.push_back(
          std::chrono::duration<double, std::nano>(Clock::now() - start)
              .count());
    }
  }
  CheckTiming timing;
  if (ns.empty()) return timing;
  std::sort(ns.begin(), ns.end());
  timing.median_ns = ns[ns.size() / 2];
  timing.p99_ns = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
  return timing;
}

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_CHECK_TIMING_H_
