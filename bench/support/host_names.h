#ifndef PIPKIN_BENCH_SUPPORT_HOST_NAMES_H_
#define PIPKIN_BENCH_SUPPORT_HOST_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace pipkin::bench {

// Host names and addresses for generated block lists, the same for a seed
// on every machine. Listed hosts are letters only; unlisted ones carry
// "-<digits>", so that no unlisted host or any of its suffixes is on a list
// by chance.
class HostNames {
 public:
  explicit HostNames(uint64_t seed) : random_(seed) {}

  size_t Below(size_t n) { return random_() % n; }
  std::string Letters(size_t min, size_t max) {
    std::string text(min + Below(max - min + 1), 'a');
    for (char& letter : text) letter = static_cast<char>('a' + Below(26));
    return text;
  }
  std::string Tld() {
    static const char* const kTlds[] = {"com", "net", "org",   "info", "de",
                                        "fr",  "io",  "co.uk", "ru",   "xyz"};
    return kTlds[Below(std::size(kTlds))];
  }
  std::string ListedHost() {
    std::string host = Letters(5, 12) + "." + Tld();
    return Below(4) == 0 ? Letters(2, 6) + "." + host : host;
  }
  std::string UnlistedHost() {
    return Letters(4, 10) + "-" + std::to_string(Below(100000)) + "." + Tld();
  }
  std::string Subdomains(size_t max) {
    std::string prefix;
    for (size_t i = 1 + Below(max); i > 0; --i) prefix += Letters(1, 8) + ".";
    return prefix;
  }
  std::string Path() {
    std::string path = "/";
    for (size_t i = Below(4); i > 0; --i) path += Letters(3, 9) + "/";
    if (Below(3) == 0) path += "?id=" + std::to_string(Below(1000000));
    return path;
  }
  std::string Scheme() { return Below(5) == 0 ? "http://" : "https://"; }

 private:
  std::mt19937_64 random_;
};

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_HOST_NAMES_H_
