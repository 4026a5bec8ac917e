/*
 * Converts colours between the setting's text, the packed number and CSS. Hexadecimal and decimal
 * texts both end in one range-checked digit parser, so a malformed setting yields no colour.
 */
#include "ui/colors.h"

#include <charconv>
#include <cstdio>

namespace pipkin {
namespace {

constexpr Color kLargestColor = 0x00FFFFFF;

std::optional<Color> ParseDigits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(
      digits.data(), digits.data() + digits.size(), value, base);
  // Parsing must use up the whole text: "12G" in base 16 stops at G and is refused, not read as
  // 0x12.
  if (error != std::errc() || end != digits.data() + digits.size() ||
      value > kLargestColor) {
    return std::nullopt;
  }
  return static_cast<Color>(value);
}

}  // namespace

std::optional<Color> ParseColorSetting(std::string_view text) {
  if (text.size() >= 3 && text[0] == '&' &&
      (text[1] == 'H' || text[1] == 'h') && text.back() == '&') {
    // "&HFF&" leaves "FF"; "&H&" leaves nothing, which ParseDigits() refuses.
    return ParseDigits(text.substr(2, text.size() - 3), 16);
  }
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return ParseDigits(text, 10);
}

std::string ColorSettingText(Color color) { return std::to_string(color); }

Color FooterTextColorFor(Color background) {
  return background == kPink ? kBlack : kWhite;
}

std::string CssColor(Color color) {
  char text[8];
  // Red sits in the lowest byte, so it is printed first: kPink, 0xD7BEFC, becomes "#fcbed7".
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color & 0xFF,
                (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  return text;
}

}  // namespace pipkin
