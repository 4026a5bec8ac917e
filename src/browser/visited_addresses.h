#ifndef PIPKIN_BROWSER_VISITED_ADDRESSES_H_
#define PIPKIN_BROWSER_VISITED_ADDRESSES_H_

#include <string>
#include <vector>

namespace pipkin {

// The addresses the run has visited, each once, in the order of their first
// visit. Equal means the same characters in the same case: nothing is
// normalised, so "http://a/B" and "http://a/b" are two entries.
class VisitedAddresses {
 public:
  // True when `address` was not listed yet and now closes the list.
  bool Add(const std::string& address);
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_VISITED_ADDRESSES_H_
