// Data files as parents save them: UTF-16 from a Windows editor, a UTF-8
// byte-order mark, NULs, Windows-1252 from older installations. Each is
// read the same way line by line and as one text, and written back in
// UTF-8 that reads as the same lines for good.
#include "storage/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/text_line_file.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

namespace pipkin {
namespace {

using namespace std::string_literals;
using testing::ByteOrder;
using testing::ReadBytes;
using testing::TempDir;
using testing::Utf16Bytes;
using testing::WriteBytes;

constexpr ByteOrder kLittle = ByteOrder::kLittleEndian;
constexpr ByteOrder kBig = ByteOrder::kBigEndian;

struct EncodingCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

const EncodingCase kCases[] = {
    {"Utf16LittleEndian",
     Utf16Bytes(u"site.com\r\ncaf\u00E9.fr\r\n", kLittle),
     {"site.com", "caf\xC3\xA9.fr"}},
    {"Utf16BigEndian",
     Utf16Bytes(u"site.com\r\ncaf\u00E9.fr\r\n", kBig),
     {"site.com", "caf\xC3\xA9.fr"}},
    {"Utf16LoneLineEndsAndNoLastEnd",
     Utf16Bytes(u"a\nb\rc\r\rd", kLittle),
     {"a", "b", "c", "", "d"}},
    {"Utf16BeyondTheBasicPlane",
     Utf16Bytes(u"\U0001F600 \u65E5\u672C", kBig),
     {"\xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC"}},
    {"Utf16UnpairedSurrogatesReplaced",
     Utf16Bytes(u"a\xD800z\r\n\xDC00\r\n\xD800", kLittle),
     {"a\xEF\xBF\xBDz", "\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
    {"Utf16CutInAUnit", Utf16Bytes(u"ab", kLittle) + "c", {"ab\xEF\xBF\xBD"}},
    {"Utf16MarkAlone", Utf16Bytes(u"", kBig), {}},
    {"Utf16Nul", Utf16Bytes(u"a\0b"s, kLittle), {"a\0b"s}},
    {"Utf8MarkDropped", "\xEF\xBB\xBFsite.com\r\n", {"site.com"}},
    // However many marks start the file; a mark further on is text.
    {"Utf8MarksAtTheStartDropped",
     "\xEF\xBB\xBF\xEF\xBB\xBFx\r\n\xEF\xBB\xBFy",
     {"x", "\xEF\xBB\xBFy"}},
    {"Utf16MarksAtTheStartDropped",
     Utf16Bytes(u"\uFEFFa\uFEFF", kBig),
     {"a\xEF\xBB\xBF"}},
    {"NulInUtf8LineKeepsUtf8", "caf\xC3\xA9\0.fr\r\n"s, {"caf\xC3\xA9\0.fr"s}},
    {"NulInWindows1252Line", "caf\xE9\0\r\n"s, {"caf\xC3\xA9\0"s}},
    {"NulsAlone", "\0\r\n\0\0"s, {"\0"s, "\0\0"s}},
};

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {
 protected:
  std::string Path() const { return dir_.Path("nosurf.txt"); }
  TempDir dir_;
};

TEST_P(EncodingTest, LineByLineAndAsOneTextAlike) {
  WriteBytes(Path(), GetParam().bytes);
  EXPECT_EQ(ReadAllLines(Path()), GetParam().lines);
  std::string text;
  for (const std::string& line : GetParam().lines) text += line + "\r\n";
  FileText file = ReadLinesAsText(Path());
  EXPECT_EQ(file.status, ReadStatus::kRead);
  EXPECT_EQ(file.text, text);
}

TEST_P(EncodingTest, RewrittenInUtf8AndStableFromThen) {
  WriteBytes(Path(), GetParam().bytes);
  ASSERT_TRUE(ReplaceAllLines(Path(), ReadAllLines(Path())));
  std::string rewritten = ReadBytes(Path());
  EXPECT_TRUE(IsUtf8(rewritten));
  EXPECT_FALSE(rewritten.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(ReadAllLines(Path()), GetParam().lines);
  ASSERT_TRUE(ReplaceAllLines(Path(), ReadAllLines(Path())));
  EXPECT_EQ(ReadBytes(Path()), rewritten);
  EXPECT_EQ(ReadLinesAsText(Path()).text, rewritten);
}

INSTANTIATE_TEST_SUITE_P(Files, EncodingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The surf log grows by appends: a log that a parent saved as UTF-16 must
// not get UTF-8 records behind, which would read as nonsense.
TEST(AppendTest, LinesAppendedToUtf16KeepItsByteOrder) {
  for (ByteOrder order : {kLittle, kBig}) {
    TempDir dir;
    std::string path = dir.Path("log.txt");
    WriteBytes(path, Utf16Bytes(u"SURFING: 1\r\n", order));
    {
      TextLineFile log(path, TextLineFile::Mode::kAppend);
      log.WriteLine("caf\xC3\xA9 \xF0\x9F\x98\x80");
      log.WriteLine("caf\xE9\0"s);  // Windows-1252, as read
      ASSERT_TRUE(log.Close());
    }
    EXPECT_EQ(
        ReadBytes(path),
        Utf16Bytes(u"SURFING: 1\r\ncaf\u00E9 \U0001F600\r\ncaf\u00E9\0\r\n"s,
                   order));
    EXPECT_EQ(
        ReadAllLines(path),
        (std::vector<std::string>{"SURFING: 1", "caf\xC3\xA9 \xF0\x9F\x98\x80",
                                  "caf\xC3\xA9\0"s}));
  }
}

TEST(IsUtf8Test, NulIsACharacterLikeAnyOther) {
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_TRUE(IsUtf8("\0"s));
  EXPECT_TRUE(IsUtf8("\xC3\xA9\0\xC3\xA9"s));
  // A NUL does not hide a fault after it, nor does a sequence cut by it
  // count as whole.
  EXPECT_FALSE(IsUtf8("a\0\xE9"s));
  EXPECT_FALSE(IsUtf8("\xC3\0\xA9"s));
}

}  // namespace
}  // namespace pipkin
