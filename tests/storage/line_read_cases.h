/*
 * Supplies named byte strings that stress the cutting of text into lines, with block-sized runs
 * built from kLineReadBlock so that line ends and multi-byte characters fall on either side of a
 * block's edge. The cases carry no expected lines, so a test has to get those from
 * TextLineFile::ReadLine.
 */
#ifndef PIPKIN_TESTS_STORAGE_LINE_READ_CASES_H_
#define PIPKIN_TESTS_STORAGE_LINE_READ_CASES_H_

#include <string>
#include <vector>

#include "storage/text_line_file.h"
#include "support/utf16.h"

namespace pipkin::testing {

// Files whose bytes are hard to cut into lines a block at a time: every
// reader of lines must give what TextLineFile::ReadLine gives for them. No
// line is blank but empty, so that a list's empty lines are the empty ones.
struct LineReadCase {
  const char* name;
  std::string bytes;
};

// Strings with NULs are given their length, since the literal would otherwise end at the first
// one: "a\0b\r\n\0z\r\nc\0" counts 11 bytes.
inline std::vector<LineReadCase> LineReadCases() {
  const size_t kBlock = kLineReadBlock;
  // Cutting bytes off this run places what follows it. substr(2) plus CR LF fills one block
  // exactly; substr(1) plus CR LF puts the CR last in the first block and the LF first in the
  // next. With substr(2) and CR CR LF, both CRs end the block and the LF begins another.
  const std::string a_block(kBlock, 'a');
  return {
      {"empty", ""},
      {"one lone CR", "\r"},
      {"one lone LF", "\n"},
      {"CR LF kept", "x\r\ny\r\n"},
      {"last line without its end", "x\r\ny"},
      {"CR CR LF is two lines", "x\r\r\n"},
      {"LF CR is two lines", "x\n\ry"},
      {"lone ends first and last", "\n\r\rx\n\r"},
      {"NULs are characters", std::string("a\0b\r\n\0z\r\nc\0", 11)},
      {"NUL beside Windows-1252", std::string("\xE9\0x\r\n", 5)},
      {"encoding decided per line", "\xE9\r\n\xC3\xA9\r\ncaf\xE9\n"},
      {"byte order mark", "\xEF\xBB\xBFx\r\ny"},
      {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBFx\r\ny"},
      {"only a byte order mark", "\xEF\xBB\xBF"},
      {"UTF-8 mark before a UTF-16 one is no UTF-16",
       "\xEF\xBB\xBF\xFF\xFEx\r\n"},
      {"UTF-16 little-endian",
       Utf16Bytes(u"caf\u00E9.example\r\nb\rc", ByteOrder::kLittleEndian)},
      {"UTF-16 big-endian",
       Utf16Bytes(u"caf\u00E9.example\nb", ByteOrder::kBigEndian)},
      {"UTF-16 with a mark after its own",
       Utf16Bytes(u"\uFEFFx\r\ny", ByteOrder::kLittleEndian)},
      {"UTF-16 cut in a code unit",
       Utf16Bytes(u"x\r\ny", ByteOrder::kLittleEndian) + "z"},
      {"UTF-16 larger than a block",
       Utf16Bytes(std::u16string(kBlock / 2, u'a') + u"\r\nb",
                  ByteOrder::kBigEndian)},
      {"exactly one block", a_block.substr(2) + "\r\n"},
      {"one block and a byte", a_block + "\n"},
      {"CR LF across blocks", a_block.substr(1) + "\r\nb\r\n"},
      {"lone CR ends a block", a_block.substr(1) + "\rb"},
      {"LF begins a block", a_block + "\nb"},
      {"CR CR LF across blocks", a_block.substr(2) + "\r\r\nb"},
      {"line longer than blocks", "x\n" + a_block + a_block + a_block + "\ny"},
      {"Windows-1252 across blocks", a_block.substr(2) + "\xE9\xE9\xE9\r\n"},
      {"UTF-8 across blocks", a_block.substr(1) + "\xC3\xA9\r\n"},
      {"byte order mark before a block", "\xEF\xBB\xBF" + a_block + "\r\nb"},
  };
}

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_STORAGE_LINE_READ_CASES_H_
