#ifndef PIPKIN_TESTS_SUPPORT_UTF16_H_
#define PIPKIN_TESTS_SUPPORT_UTF16_H_

#include <string>
#include <string_view>

namespace pipkin::testing {

enum class ByteOrder { kLittleEndian, kBigEndian };

// The bytes a Windows editor saves for `text` as "Unicode" (little-endian)
// or "Unicode big endian": a byte-order mark, then two bytes a code unit.
inline std::string Utf16Bytes(std::u16string_view text, ByteOrder order) {
  bool big = order == ByteOrder::kBigEndian;
  std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    bytes.push_back(big ? high : low);
    bytes.push_back(big ? low : high);
  }
  return bytes;
}

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_UTF16_H_
