#include "storage/text_encoding.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pipkin {
namespace {

// Windows-1252 0x80..0x9F; the five holes of the code page map to the C1
// controls of the same value, as Windows' own conversion does.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  char buffer[6];
  int length = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
  out.append(buffer, static_cast<size_t>(length));
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr char32_t kReplacementCharacter = 0xFFFD;

// The UTF-16 text after the mark, as UTF-8.
std::string FromUtf16(std::string_view units, bool big_endian) {
  auto unit_at = [&](size_t i) -> char32_t {
    auto first = static_cast<uint8_t>(units[i]);
    auto second = static_cast<uint8_t>(units[i + 1]);
    return big_endian ? (first << 8) | second : (second << 8) | first;
  };
  std::string out;
  // Most lists are ASCII: one byte for every two.
  out.reserve(units.size() / 2 + 16);
  size_t i = 0;
  for (; i + 1 < units.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < units.size()) {
      char32_t low = unit_at(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    bool surrogate = unit >= 0xD800 && unit < 0xE000;
    AppendUtf8(out, surrogate ? kReplacementCharacter : unit);
  }
  // Half a code unit at the end: a file cut short.
  if (i < units.size()) AppendUtf8(out, kReplacementCharacter);
  return out;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  // GLib stops at a NUL as at a fault; no byte of a longer sequence is ever
  // 0, so checking goes on behind it.
  for (;;) {
    const gchar* end = nullptr;
    if (g_utf8_validate_len(bytes.data(), bytes.size(), &end)) return true;
    size_t valid = static_cast<size_t>(end - bytes.data());
    if (bytes[valid] != '\0') return false;
    bytes.remove_prefix(valid + 1);
  }
}

bool IsAscii(std::string_view bytes) {
  // A word at a time: the lines of most lists are ASCII throughout.
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

Utf16Order Utf16OrderOf(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LittleEndianMark)) {
    return Utf16Order::kLittleEndian;
  }
  if (bytes.starts_with(kUtf16BigEndianMark)) return Utf16Order::kBigEndian;
  return Utf16Order::kNone;
}

std::string EncodeUtf16(std::string_view text, Utf16Order order) {
  bool big_endian = order == Utf16Order::kBigEndian;
  std::string out;
  out.reserve(text.size() * 2);
  auto append_unit = [&](char32_t unit) {
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    out.push_back(big_endian ? high : low);
    out.push_back(big_endian ? low : high);
  };
  // Line by line, as a reader decides each line's encoding.
  while (!text.empty()) {
    size_t end = std::min(text.find_first_of("\r\n"), text.size());
    std::string line = DecodeFileText(text.substr(0, end));
    // Valid UTF-8 now; a NUL is one character of one byte.
    for (const char* p = line.data(); p < line.data() + line.size();
         p = g_utf8_next_char(p)) {
      char32_t c = g_utf8_get_char(p);
      if (c < 0x10000) {
        append_unit(c);
      } else {
        append_unit(0xD800 + ((c - 0x10000) >> 10));
        append_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    if (end < text.size()) append_unit(static_cast<uint8_t>(text[end++]));
    text.remove_prefix(end);
  }
  return out;
}

void DecodeByteOrderMark(std::string& bytes) {
  if (Utf16Order order = Utf16OrderOf(bytes); order != Utf16Order::kNone) {
    std::string text = FromUtf16(std::string_view(bytes).substr(2),
                                 order == Utf16Order::kBigEndian);
    bytes.swap(text);
  }
  bytes.erase(0, Utf8MarksLength(bytes));
}

size_t Utf8MarksLength(std::string_view bytes) {
  size_t marks = 0;
  while (bytes.substr(marks).starts_with(kUtf8Mark)) marks += kUtf8Mark.size();
  return marks;
}

std::string DecodeFileText(std::string_view bytes) {
  if (IsUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    auto byte = static_cast<uint8_t>(ch);
    if (byte < 0x80) {
      out.push_back(ch);
    } else if (byte < 0xA0) {
      AppendUtf8(out, kCp1252High[byte - 0x80]);
    } else {
      AppendUtf8(out, byte);
    }
  }
  return out;
}

}  // namespace pipkin
