/*
 * Brings the spellings of an address to one form, so that different writings of the same page can
 * be compared as text. SplitAddress strips view-source prefixes, reads the scheme and cuts out
 * host, port, path and query; the host goes through CanonicalizeHost, while path and query stay as
 * offsets into the kept text, not yet normalized. NormalizePath and NormalizePathText share one
 * pass over the characters. No state is kept between calls, but the order of steps matters:
 * escapes are decoded before brackets, numbers and dot segments are looked for, so that an escaped
 * spelling gives the same result as a plain one.
 */
#include "addresscontrol/canonical_address.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/address_text.h"
#include "base/glib_memory.h"

namespace pipkin {
namespace {

// The first byte of `text` from `from` on that is one of the few of `set`,
// or npos. string_view's find_first_of looks each byte of the text up in
// the set, a call a byte, which a long address feels; memchr for each of
// them, up to the nearest found so far, is one fast pass.
size_t FindFirstOf(std::string_view text, std::string_view set, size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const char* begin = text.data() + from;
  // The full length stands for "not found", and each hit shortens what the next memchr reads. For
  // "a?b#c" and the set "#?", '#' is found at 3, then '?' is sought in the first 3 bytes only and
  // found at 1.
  size_t nearest = text.size() - from;
  for (char c : set) {
    const void* found = std::memchr(begin, c, nearest);
    if (found)
      nearest = static_cast<size_t>(static_cast<const char*>(found) - begin);
  }
  return nearest == text.size() - from ? std::string_view::npos
                                       : from + nearest;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

void AsciiLowerInPlace(std::string& text) {
  for (char& c : text) c = AsciiLower(c);
}

// Takes lower case only, so a host must be lowered before ValidHostName sees it.
bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || IsAsciiDigit(c) || c == '-' || c == '_';
}

// Characters that mean the same escaped or raw; NormalizePath writes them raw, so "%7Euser" and
// "~user" become one spelling.
bool IsUnreserved(unsigned char c) {
  return IsAsciiAlpha(static_cast<char>(c)) ||
         IsAsciiDigit(static_cast<char>(c)) || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The characters the engine escapes in a path; a parent who types them raw
// means the same page.
bool PathNeedsEscape(unsigned char c) {
  // Everything from 0x7F up is included, so each byte of a UTF-8 character gets an escape of its
  // own.
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' ||
         c == '`' || c == '{' || c == '}';
}

void AppendEscape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHexDigits[c >> 4]);
  out.push_back(kHexDigits[c & 15]);
}

// The engine reads a host whose last label is a number as IPv4, so that
// "3232235777", "0300.0250.01.01", "0xC0A80101" and "192.168.257" are all
// 192.168.1.1.
bool EndsInNumber(std::string_view host) {
  size_t dot = host.rfind('.');
  std::string_view last =
      dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (last.size() >= 2 && last[0] == '0' &&
      (last[1] == 'x' || last[1] == 'X')) {
    // A bare "0x" passes as a number too, and ParseIpv4Part reads it as 0.
    for (char c : last.substr(2)) {
      if (HexValue(c) < 0) return false;
    }
    return true;
  }
  for (char c : last) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

// Reads one part as hexadecimal after "0x", as octal after another leading 0, otherwise as
// decimal. "0300" is 3 * 64 = 192, while "09" fails because 9 is no octal digit. A single "0" is
// decimal.
bool ParseIpv4Part(std::string_view part, uint64_t& value) {
  if (part.empty()) return false;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' &&
      (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  value = 0;
  for (char c : part) {
    int digit = HexValue(c);
    if (digit < 0 || digit >= radix) return false;
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    // Anything past 32 bits is invalid; stop before the value can overflow.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return true;
}

bool ParseIpv4(std::string_view host, uint32_t& address) {
  uint64_t parts[4];
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : dot - start);
    // The count is tested first, so a fifth part is refused before it could be written past the
    // end of parts.
    if (count == 4 || !ParseIpv4Part(part, parts[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  uint64_t result = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    // Each part but the last is one byte of the address, filled from the top.
    if (parts[i] > 255) return false;
    result |= parts[i] << (8 * (3 - i));
  }
  uint64_t last = parts[count - 1];
  if (last >= (1ull << (8 * (5 - count)))) return false;
  address = static_cast<uint32_t>(result + last);
  return true;
}

std::string DottedIpv4(uint32_t address) {
  char text[16];
  snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24,
           (address >> 16) & 255, (address >> 8) & 255, address & 255);
  return text;
}

bool CanonicalizeIpv6(std::string_view host, std::string& out) {
  // Set before any check, so that a refused host still leaves its lowered text in out.
  out.assign(host);
  AsciiLowerInPlace(out);
  if (host.size() < 3 || host.size() > 64 || host.back() != ']') return false;
  char text[INET6_ADDRSTRLEN];
  std::string inner(host.substr(1, host.size() - 2));
  in6_addr address;
  if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return false;
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    const uint8_t* bytes = address.s6_addr;
    out = DottedIpv4((uint32_t{bytes[12]} << 24) | (uint32_t{bytes[13]} << 16) |
                     (uint32_t{bytes[14]} << 8) | bytes[15]);
    return true;
  }
  // Writing the parsed address back out gives one spelling: "[0:0:0:0:0:0:0:1]" becomes "[::1]".
  if (!inet_ntop(AF_INET6, &address, text, sizeof text)) return false;
  out = "[";
  out += text;
  out += ']';
  return true;
}

bool IsPlainLowerHost(std::string_view host) {
  for (char c : host) {
    if (!IsHostNameChar(c) && c != '.') return false;
  }
  return true;
}

// Expects a host without its trailing dots. Empty labels, as in "a..b", labels over 63 characters
// and names over 253 are refused.
bool ValidHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (!IsHostNameChar(c) || ++label > 63) {
      return false;
    }
  }
  return label > 0;
}

// Resolves "." and ".." segments of a path that begins with "/".
std::string RemoveDotSegments(std::string_view path) {
  // Keeps the segments that stand, dropping the last one at each "..". "/a/b/../c/." keeps a and c
  // and ends in a dot segment, so it becomes "/a/c/". A ".." with nothing before it is dropped:
  // "/../x" becomes "/x".
  std::vector<std::string_view> segments;
  bool trailing_slash = false;
  size_t start = 1;
  for (;;) {
    size_t slash = path.find('/', start);
    bool last = slash == std::string_view::npos;
    std::string_view segment =
        path.substr(start, last ? std::string_view::npos : slash - start);
    if (segment == ".") {
      trailing_slash = last;
    } else if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      trailing_slash = last;
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out = "/";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out.append(segments[i]);
  }
  // With no segments left, out is already "/", and another slash would make it "//".
  if (trailing_slash && !segments.empty()) out += '/';
  return out;
}

// A cheap look that spares paths without dot segments the rebuilding in RemoveDotSegments.
bool HasDotSegment(std::string_view path) {
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos
                                               : slash - start);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Gives -1 for anything that is not a number from 0 to 65535. The limit is tested after each
// digit, so value cannot overflow.
int ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 10) return -1;
  int value = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return -1;
    value = value * 10 + (c - '0');
    if (value > 65535) return -1;
  }
  return value;
}

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// What NormalizePath does to each character, appended to `out`.
void AppendNormalizedPathText(std::string_view path, bool special_scheme,
                              std::string& out) {
  // Servers differ in whether "%2F" and "\\" separate segments and whether
  // "//" is one separator; reading all of them as one "/" gives the one
  // spelling under which neither "/homework/..%2Fgames/" nor "//games/"
  // hides where it leads.
  auto append_slash = [&out] {
    if (out.empty() || out.back() != '/') out.push_back('/');
  };
  for (size_t i = 0; i < path.size(); ++i) {
    // Unsigned, because bytes of 0x80 and up could be negative as char and slip under the
    // comparisons.
    auto c = static_cast<unsigned char>(path[i]);
    int high, low;
    if (c == '%' && i + 2 < path.size() &&
        (high = HexValue(path[i + 1])) >= 0 &&
        (low = HexValue(path[i + 2])) >= 0) {
      auto decoded = static_cast<unsigned char>(high * 16 + low);
      // An escaped slash counts as a separator here, so "/a%2F%2E%2E/b" comes out as "/a/../b" and
      // NormalizePath can then resolve the "..". For other schemes "%2F" stays an escape.
      if (special_scheme && (decoded == '/' || decoded == '\\')) {
        append_slash();
      } else if (IsUnreserved(decoded)) {
        out.push_back(static_cast<char>(decoded));
      } else {
        // Written again with upper-case digits: "%e9" becomes "%E9". "%25" stays "%25", so "%2541"
        // is not decoded twice, and a second pass changes nothing.
        AppendEscape(out, decoded);
      }
      i += 2;
    } else if (special_scheme && (c == '\\' || c == '/')) {
      append_slash();
    } else if (PathNeedsEscape(c) || c == '%') {
      // A "%" that starts no escape is spelt as one: left as it is, it
      // could start one with what a decoded escape after it becomes
      // ("%%333" would read "%33" once and "3" twice), and the spelling
      // would not be the one spelling.
      AppendEscape(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

// Writes the host's one spelling to out and returns whether it is valid. On false, out still holds
// what was made of the host, in lower case, so a caller must look at the result before relying on
// it. Hosts already in plain lower case skip decoding and conversion.
bool CanonicalizeHost(std::string_view host, std::string& out) {
  if (!host.empty() && host.front() == '[') return CanonicalizeIpv6(host, out);
  if (IsPlainLowerHost(host)) {
    out.assign(host);
  } else {
    out = host.find('%') == std::string_view::npos ? std::string(host)
                                                   : PercentDecode(host);
    bool ascii = true;
    for (char c : out) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) {
      // g_hostname_to_ascii takes a NUL-terminated UTF-8 string: bytes that are not UTF-8 are
      // refused first, and so is a NUL inside, which would cut the name short.
      if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()),
                           nullptr) ||
          out.find('\0') != std::string::npos) {
        AsciiLowerInPlace(out);
        return false;
      }
      GCharPtr converted(g_hostname_to_ascii(out.c_str()));
      if (!converted) {
        AsciiLowerInPlace(out);
        return false;
      }
      out = converted.get();
    }
    AsciiLowerInPlace(out);
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  // Decoding can bring out a bracket, as in "%5B::1%5D". The copy is needed because
  // CanonicalizeIpv6 writes to out while it still reads the host.
  if (!out.empty() && out.front() == '[') {
    std::string bracketed = out;
    return CanonicalizeIpv6(bracketed, out);
  }
  // A host that ends in a number is an IPv4 address or nothing: if it does not parse, it is not
  // tried as a name.
  if (EndsInNumber(out)) {
    uint32_t address;
    if (!ParseIpv4(out, address)) return false;
    out = DottedIpv4(address);
    return true;
  }
  return ValidHostName(out);
}

// Only for hosts that CanonicalizeHost accepted: their IPv4 addresses are dotted decimal by then,
// so digits in the last label are enough to tell. A raw "0x7f" would be missed.
bool IsIpAddressHost(std::string_view canonical_host) {
  if (canonical_host.empty()) return false;
  if (canonical_host.front() == '[') return true;
  size_t dot = canonical_host.rfind('.');
  std::string_view last = dot == std::string_view::npos
                              ? canonical_host
                              : canonical_host.substr(dot + 1);
  for (char c : last) {
    if (!IsAsciiDigit(c)) return false;
  }
  return !last.empty();
}

// These schemes get the web's looser reading: backslashes count as slashes, and a path starts with
// "/". The comparison is exact, so the scheme must be in lower case.
bool IsSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" ||
         scheme == "ws" || scheme == "wss" || scheme == "file";
}

int DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  AsciiLowerInPlace(out);
  return out;
}

// Only text is lowered, so a prefix holding a capital letter never matches.
bool StartsWithNoCase(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (AsciiLower(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  AppendPercentDecoded(text, out);
  return out;
}

// Decodes once and appends: "%2541" gives "%41", and a "%" without two hex digits after it stays
// as it is. The result is never longer than text, so one reserve is enough.
void AppendPercentDecoded(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int high, low;
    if (text[i] == '%' && i + 2 < text.size() &&
        (high = HexValue(text[i + 1])) >= 0 &&
        (low = HexValue(text[i + 2])) >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
}

std::string NormalizePath(std::string_view path, bool special_scheme) {
  std::string out;
  out.reserve(path.size() + 1);
  AppendNormalizedPathText(path, special_scheme, out);
  // Other schemes need not have a path of segments: in "about:blank" the path is "blank", and
  // neither a leading slash nor dot segments are touched.
  if (!special_scheme) return out;
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  // Looked for only after decoding, when "%2e%2e" has become "..". RemoveDotSegments counts on the
  // leading slash put in above.
  if (HasDotSegment(std::string_view(out).substr(1))) {
    return RemoveDotSegments(out);
  }
  return out;
}

// The same pass over the characters as for a path, but no slash is put in front and dot segments
// stay.
std::string NormalizePathText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendNormalizedPathText(text, /*special_scheme=*/true, out);
  return out;
}

std::string WithoutViewSource(std::string_view address) {
  constexpr std::string_view kViewSource = "view-source:";
  // Addresses from the engine hold no tabs or line breaks: copied whole,
  // a long one costs a copy, not a step per character.
  std::string_view trimmed = WithoutIgnoredAddressEnds(address);
  bool plain = true;
  for (char c : {'\t', '\n', '\r'}) {
    plain = plain && std::memchr(trimmed.data(), c, trimmed.size()) == nullptr;
  }
  std::string text =
      plain ? std::string(trimmed) : WithoutIgnoredAddressCharacters(address);
  while (StartsWithNoCase(text, kViewSource)) {
    text = WithoutIgnoredAddressCharacters(
        std::string_view(text).substr(kViewSource.size()));
  }
  return text;
}

AddressParts SplitAddress(std::string_view address) {
  AddressParts parts;
  // Path and query are given as offsets into this text, not as views, so they still hold when
  // parts is copied or moved.
  parts.text = WithoutViewSource(address);
  std::string_view text = parts.text;

  size_t position = 0;
  if (!text.empty() && IsAsciiAlpha(text[0])) {
    size_t end = 1;
    while (end < text.size() &&
           (IsAsciiAlpha(text[end]) || IsAsciiDigit(text[end]) ||
            text[end] == '+' || text[end] == '-' || text[end] == '.')) {
      ++end;
    }
    // "localhost:8080/a" is a host and port, as address boxes read it.
    size_t digits = end + 1;
    while (digits < text.size() && IsAsciiDigit(text[digits])) ++digits;
    // In "localhost:8080/a" the digits run up to the "/", so no scheme is taken and position stays
    // 0. In "mailto:ann" no digit follows the colon, so "mailto" is the scheme.
    bool host_and_port =
        digits > end + 1 &&
        (digits == text.size() ||
         std::string_view("/?#").find(text[digits]) != std::string_view::npos);
    if (end < text.size() && text[end] == ':' && !host_and_port) {
      parts.scheme.assign(text.substr(0, end));
      AsciiLowerInPlace(parts.scheme);
      position = end + 1;
    }
  }
  // The engine never reports an address without a scheme; text typed into
  // the command-line tool may lack one, and means a web site then.
  if (parts.scheme.empty()) parts.scheme = "http";
  bool special = IsSpecialScheme(parts.scheme);

  std::string_view authority_terminators = special ? "/\\?#" : "/?#";
  bool two_slashes = position + 1 < text.size() && IsSlash(text[position]) &&
                     IsSlash(text[position + 1]);
  if (parts.scheme == "file") {
    if (two_slashes) {
      position += 2;
      parts.has_authority = true;
    }
  } else if (special) {
    while (position < text.size() && IsSlash(text[position])) ++position;
    parts.has_authority = true;
  } else if (two_slashes && text[position] == '/' &&
             text[position + 1] == '/') {
    position += 2;
    parts.has_authority = true;
  }

  if (parts.has_authority) {
    size_t end = FindFirstOf(text, authority_terminators, position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view authority = text.substr(position, end - position);
    position = end;
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    size_t colon = authority.rfind(':');
    // Colons inside brackets belong to an IPv6 address. In "[::1]" the last colon is before the
    // bracket, so there is no port; in "[::1]:8080" it is after it.
    size_t bracket = authority.rfind(']');
    if (colon != std::string_view::npos &&
        (bracket == std::string_view::npos || colon > bracket)) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      // A colon with nothing after it, as in "a.example:", means the default port.
      has_port = !port.empty();
    }
    bool valid = CanonicalizeHost(host, parts.host);
    parts.host_is_ip = valid && IsIpAddressHost(parts.host);
    if (parts.scheme == "file" && parts.host == "localhost") parts.host.clear();
    parts.port = has_port ? ParsePort(port) : DefaultPort(parts.scheme);
  }

  size_t path_end = FindFirstOf(text, "?#", position);
  if (path_end == std::string_view::npos) path_end = text.size();
  parts.path_begin = position;
  parts.path_size = path_end - position;
  if (path_end < text.size() && text[path_end] == '?') {
    size_t query_end = text.find('#', path_end + 1);
    if (query_end == std::string_view::npos) query_end = text.size();
    parts.query_begin = path_end + 1;
    parts.query_size = query_end - path_end - 1;
  } else {
    parts.query_begin = path_end;
  }
  return parts;
}

}  // namespace pipkin
