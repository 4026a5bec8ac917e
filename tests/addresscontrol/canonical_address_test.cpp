#include "addresscontrol/canonical_address.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pipkin {
namespace {

struct PathCase {
  std::string name;
  std::string path;
  bool special_scheme;
  std::string normal;
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << '"' << c.path << (c.special_scheme ? "\" (special)" : "\"");
}

class NormalPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(NormalPath, IsTheOneSpelling) {
  const PathCase& c = GetParam();
  EXPECT_EQ(NormalizePath(c.path, c.special_scheme), c.normal);
}

constexpr bool kSpecial = true;
constexpr bool kOpaque = false;

const PathCase kCases[] = {
    {"EmptyIsRoot", "", kSpecial, "/"},
    {"UnreservedEscapesDecoded", "/%67%41%2D%2e%5F%7E", kSpecial, "/gA-._~"},
    {"OtherEscapesInCapitals", "/a%3fb%c3%a9", kSpecial, "/a%3Fb%C3%A9"},
    {"RawCharactersEscaped", "/my games/\"é\"", kSpecial,
     "/my%20games/%22%C3%A9%22"},
    {"RepeatedSlashesCollapse", "//a///b//", kSpecial, "/a/b/"},
    {"EscapedSlash", "/a%2Fb%2fc", kSpecial, "/a/b/c"},
    {"EscapedBackslash", "/a%5Cb%5cc", kSpecial, "/a/b/c"},
    {"Backslash", "\\a\\b", kSpecial, "/a/b"},
    {"MixedSeparatorsCollapse", "/a/%2F\\%5C/b", kSpecial, "/a/b"},
    {"DotSegments", "/a/./b/../c", kSpecial, "/a/c"},
    {"DotSegmentsAfterEscapedSlash", "/a/..%2Fb/", kSpecial, "/b/"},
    {"EscapedDotSegments", "/a/%2E%2E%5Cb", kSpecial, "/b"},
    {"DotSegmentsAfterRepeatedSlashes", "/a//..//b", kSpecial, "/b"},
    {"DotDotAboveRoot", "/../../a", kSpecial, "/a"},
    {"TrailingDotDot", "/a/b/..", kSpecial, "/a/"},
    {"DoubleEscapeKept", "/a%252Fb", kSpecial, "/a%252Fb"},
    {"OpaqueKeepsSlashesAndBackslashes", "a//b\\c%2Fd", kOpaque, "a//b\\c%2Fd"},
    {"OpaqueKeepsDots", "a/../b", kOpaque, "a/../b"},
    // A "%" that starts no escape is written as the escape of "%", so that
    // what follows it never becomes one on a second reading.
    {"LoneDoublePercent", "/100%%333", kSpecial, "/100%2533"},
    {"LonePercentAtEnd", "/a%", kSpecial, "/a%25"},
    {"LonePercentBeforeEscapedSlash", "/a%2%46b", kSpecial, "/a%252Fb"},
    {"OpaqueLonePercent", "a%%41", kOpaque, "a%25A"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NormalPath, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// An entry is normalised once and an address once, but either may already
// be in normal form: every path of up to six characters taken from those
// the normal form rewrites normalises to itself the second time.
TEST(NormalPathTest, NormalisingTwiceGivesWhatNormalisingOnceGives) {
  constexpr std::string_view kAlphabet = "%235EF/.\\";
  std::string path;
  size_t tried = 0;
  auto visit = [&](auto& self, size_t length) -> void {
    for (bool special : {kSpecial, kOpaque}) {
      std::string once = NormalizePath(path, special);
      ASSERT_EQ(NormalizePath(once, special), once)
          << '"' << path << (special ? "\" (special)" : "\"");
    }
    ++tried;
    if (length == 6) return;
    for (char c : kAlphabet) {
      path.push_back(c);
      self(self, length + 1);
      path.pop_back();
      if (HasFatalFailure()) return;
    }
  };
  visit(visit, 0);
  if (HasFatalFailure()) return;
  EXPECT_EQ(tried, 597871u);  // 9^0 + 9^1 + ... + 9^6
}

}  // namespace
}  // namespace pipkin
