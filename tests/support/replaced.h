#ifndef PIPKIN_TESTS_SUPPORT_REPLACED_H_
#define PIPKIN_TESTS_SUPPORT_REPLACED_H_

#include <string>

namespace pipkin::testing {

// `text` with every `what` in it replaced by `with`.
inline std::string Replaced(std::string text, const std::string& what,
                            const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_REPLACED_H_
