#ifndef PIPKIN_BASE_ADDRESS_TEXT_H_
#define PIPKIN_BASE_ADDRESS_TEXT_H_

#include <string>
#include <string_view>

namespace pipkin {

// The address without the C0 controls and blanks a web engine's address
// parser drops at both ends.
inline std::string_view WithoutIgnoredAddressEnds(std::string_view text) {
  auto ignored_at_ends = [](char c) {
    return static_cast<unsigned char>(c) <= 0x20;
  };
  while (!text.empty() && ignored_at_ends(text.front())) text.remove_prefix(1);
  while (!text.empty() && ignored_at_ends(text.back())) text.remove_suffix(1);
  return text;
}

// The address as a web engine's address parser reads it: C0 controls and
// blanks at both ends dropped, and every tab and line break inside. A check
// made on the text before the engine sees it must read it the same way, or
// "java\tscript:" and " file:///" slip past it.
inline std::string WithoutIgnoredAddressCharacters(std::string_view text) {
  text = WithoutIgnoredAddressEnds(text);
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  return kept;
}

}  // namespace pipkin

#endif  // PIPKIN_BASE_ADDRESS_TEXT_H_
