#ifndef PIPKIN_STORAGE_TEXT_ENCODING_H_
#define PIPKIN_STORAGE_TEXT_ENCODING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pipkin {

// Whether the bytes are UTF-8 throughout. A NUL is a character like any
// other: it only ever stands for itself.
bool IsUtf8(std::string_view bytes);
// Whether every byte is below 0x80.
bool IsAscii(std::string_view bytes);

// Makes the bytes of a whole file ready to be taken line by line. A file
// that starts with a UTF-16 byte-order mark, little- or big-endian (what a
// Windows editor saves as "Unicode"), becomes UTF-8, a code unit that
// pairs with nothing becoming U+FFFD. The byte-order marks at the start
// are dropped. Any other file is left as it is.
void DecodeByteOrderMark(std::string& bytes);

// How many bytes of UTF-8 byte-order marks `bytes` start with: all of
// them go, however many a tool put there, for one kept would be taken for
// the mark when the file is read again after a save.
size_t Utf8MarksLength(std::string_view bytes);

enum class Utf16Order { kNone, kLittleEndian, kBigEndian };

// The UTF-16 byte order that the byte-order mark at the start of `bytes`
// gives; kNone when they start with no such mark.
Utf16Order Utf16OrderOf(std::string_view bytes);

// The text, each line read as DecodeFileText reads it, in UTF-16 code
// units of that order, without a mark: what goes on at the end of a UTF-16
// file.
std::string EncodeUtf16(std::string_view text, Utf16Order order);

// Files are written in UTF-8. Files from older installations were written in
// Windows-1252, so bytes that are not valid UTF-8 are read as that code page.
// ASCII reads the same either way.
std::string DecodeFileText(std::string_view bytes);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_TEXT_ENCODING_H_
