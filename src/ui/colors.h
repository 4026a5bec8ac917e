#ifndef PIPKIN_UI_COLORS_H_
#define PIPKIN_UI_COLORS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pipkin {

// Colours as stored and compared by the program: 0x00BBGGRR.
using Color = uint32_t;

inline constexpr Color kBlack = 0;
inline constexpr Color kWhite = 16777215;
inline constexpr Color kRed = 0x000000FF;
inline constexpr Color kYellow = 0x0000FFFF;
inline constexpr Color kLightCyan = 0x00FFFF80;
inline constexpr Color kLightBlue = 16744576;
inline constexpr Color kPink = 14139132;

// The "color" setting as decimal digits or as "&H" hexadecimal "&"; a text in
// any other form, or a number above 0x00FFFFFF, is no colour.
std::optional<Color> ParseColorSetting(std::string_view text);

// Digits only, as the setting stores it.
std::string ColorSettingText(Color color);

// The footer's text colour for a footer background: black on pink, white on
// everything else.
Color FooterTextColorFor(Color background);

// "#rrggbb" for style sheets.
std::string CssColor(Color color);

}  // namespace pipkin

#endif  // PIPKIN_UI_COLORS_H_
