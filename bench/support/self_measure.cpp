/*
 * Small helpers with no shared state, for a program that times itself, reads its own memory
 * figures, and sums up and prints the results.
 */
#include "support/self_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace pipkin::bench {

double Median(std::vector<double> values) {
  // NaN has to go before the sort, whose ordering it would break.
  std::erase_if(values, [](double value) { return std::isnan(value); });
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  // 1, 2, 4, 9 gives (2 + 4) / 2 = 3; 1, 2, 9 gives 2.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    // The colon makes the whole key match, not just its beginning.
    if (line.compare(0, length, field) == 0 && line[length] == ':') {
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
  }
  return -1;
}

std::string Micro(double ns) {
  char text[32];
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%.1f ms", ns / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  }
  return text;
}

long NumberOption(int argc, char** argv, const char* name, long fallback) {
  // Names stand at 2, 4 and so on; a last name without a value is passed over.
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  }
  return fallback;
}

}  // namespace pipkin::bench
