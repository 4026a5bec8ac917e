#ifndef PIPKIN_STORAGE_TEXT_ENCODING_H_
#define PIPKIN_STORAGE_TEXT_ENCODING_H_

#include <string>
#include <string_view>

namespace pipkin {

// Files are written in UTF-8. Files from older installations were written in
// Windows-1252, so bytes that are not valid UTF-8 are read as that code page.
// ASCII reads the same either way.
std::string DecodeFileText(std::string_view bytes);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_TEXT_ENCODING_H_
