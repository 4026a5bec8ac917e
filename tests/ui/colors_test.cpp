/*
 * Checks how colour numbers are read from setting text, in decimal or the &H...& form, and written
 * back as decimal or as CSS. A stored number keeps red in its lowest byte and blue in its highest,
 * the reverse of CSS order. A table of texts drives the parsing test; plain tests cover the
 * writing and the footer's text colour.
 */
#include "ui/colors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pipkin {
namespace {

struct ColorCase {
  std::string text;
  std::optional<Color> expected;
};

class ParseColorSettingTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ParseColorSettingTest, Parses) {
  EXPECT_EQ(ParseColorSetting(GetParam().text), GetParam().expected)
      << "text: \"" << GetParam().text << "\"";
}

// 16777215, or 0xFFFFFF, is the largest number accepted; 16777216 is one past it and gives
// nullopt, as does its hexadecimal form &H01000000&.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseColorSettingTest,
    ::testing::Values(
        ColorCase{"&H00000000&", kBlack}, ColorCase{"0", kBlack},
        ColorCase{"16744576", kLightBlue}, ColorCase{"14139132", kPink},
        ColorCase{"&H00D7BEFC&", kPink}, ColorCase{"&H00d7befc&", kPink},
        ColorCase{"&HFF8080&", kLightBlue}, ColorCase{"16777215", kWhite},
        ColorCase{"&H00FFFFFF&", kWhite},
        // Not a colour: another form, or out of range.
        ColorCase{"", std::nullopt}, ColorCase{"16777216", std::nullopt},
        ColorCase{"-1", std::nullopt}, ColorCase{"&H01000000&", std::nullopt},
        ColorCase{"&H&", std::nullopt}, ColorCase{"&HFF8080", std::nullopt},
        ColorCase{"0xFF8080", std::nullopt}, ColorCase{" 255", std::nullopt},
        ColorCase{"255 ", std::nullopt}, ColorCase{"pink", std::nullopt},
        ColorCase{"&HGG&", std::nullopt},
        ColorCase{"99999999999999999999999", std::nullopt}));

TEST(ColorsTest, SettingTextIsPlainDecimalDigits) {
  EXPECT_EQ(ColorSettingText(kBlack), "0");
  EXPECT_EQ(ColorSettingText(kLightBlue), "16744576");
  EXPECT_EQ(ColorSettingText(kPink), "14139132");
}

TEST(ColorsTest, FooterTextIsBlackOnPinkOnly) {
  EXPECT_EQ(FooterTextColorFor(kPink), kBlack);
  EXPECT_EQ(FooterTextColorFor(kBlack), kWhite);
  EXPECT_EQ(FooterTextColorFor(kLightBlue), kWhite);
  // One away from pink already gets white: the match is exact, not by nearness.
  EXPECT_EQ(FooterTextColorFor(kPink + 1), kWhite);
}

TEST(ColorsTest, CssColorSwapsStoredByteOrder) {
  EXPECT_EQ(CssColor(kRed), "#ff0000");
  EXPECT_EQ(CssColor(kLightBlue), "#8080ff");
  // Stored as 0xD7BEFC, pink has red FC in its low byte, so FC comes first here.
  EXPECT_EQ(CssColor(kPink), "#fcbed7");
  EXPECT_EQ(CssColor(kLightCyan), "#80ffff");
}

}  // namespace
}  // namespace pipkin
