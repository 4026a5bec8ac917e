/*
 * Checks the arithmetic that places windows: the offset that centres one length in another, and
 * the conversion between twips, 1440 to the inch, and pixels at a given resolution.
 */
#include "ui/placement.h"

#include <gtest/gtest.h>

namespace pipkin {
namespace {

// -7 / 2 is -3.5 and gives -3; rounding down would give -4, and -1 instead of 0 for 9479.
TEST(CenteredOffsetTest, HalvesDroppingRemainderTowardZero) {
  struct Case {
    double screen;
    double window;
    int expected;
  };
  for (const Case& c : {
           Case{9487, 9480, 3},   // 7 twips wider
           Case{9473, 9480, -3},  // 7 twips narrower
           Case{9480, 9480, 0}, Case{19200, 9480, 4860}, Case{9481, 9480, 0},
           Case{9479, 9480, 0},
           Case{9486.6, 9480, 3},  // the difference is rounded first: 7
           Case{9486.4, 9480, 3},  // 6
       }) {
    EXPECT_EQ(CenteredOffset(c.screen, c.window), c.expected)
        << c.screen << " - " << c.window;
  }
}

TEST(TwipsTest, FifteenTwipsAPixelAtNinetySixDpi) {
  Twips twips(96);
  EXPECT_EQ(twips.ToPixels(9480), 632);
  EXPECT_EQ(twips.ToPixels(6375), 425);
  EXPECT_EQ(twips.ToPixels(150), 10);
  EXPECT_DOUBLE_EQ(twips.FromPixels(1280), 19200);
}

TEST(TwipsTest, FollowsResolution) {
  // A pixel is 1440 / 192 = 7.5 twips here, and 9480 / 7.5 = 1264.
  EXPECT_EQ(Twips(192).ToPixels(9480), 1264);
  EXPECT_EQ(Twips(120).ToPixels(1440), 120);
  // A screen that tells no resolution counts as 96 dpi.
  EXPECT_EQ(Twips(-1).ToPixels(1440), 96);
}

}  // namespace
}  // namespace pipkin
