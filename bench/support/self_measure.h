#ifndef PIPKIN_BENCH_SUPPORT_SELF_MEASURE_H_
#define PIPKIN_BENCH_SUPPORT_SELF_MEASURE_H_

#include <chrono>
#include <string>
#include <vector>

namespace pipkin::bench {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start);

// kB of this process, from /proc/self/status ("VmHWM" peak, "VmRSS"
// current); -1 when the field is not there.
long StatusKilobytes(const char* field);

// The median of the figures measured (NaN ones, runs that measured
// nothing, are left out); NaN when there is none.
double Median(std::vector<double> values);

// The number after `name` ("--runs") among the options that follow the
// first argument, given as pairs; `fallback` when it is not there.
long NumberOption(int argc, char** argv, const char* name, long fallback);

// A duration in nanoseconds as "1.23 us", or "4.5 ms" from a millisecond.
std::string Micro(double ns);

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_SELF_MEASURE_H_
