/*
 * Finds the host in an address and shortens addresses and other text to a bounded length.
 * HostOfAddress and JournalAddress both ask FindAuthority where the part after "//" lies, drop the
 * user info from it, and bound their result with CutText.
 */
#include "surflog/journal_address.h"

#include <algorithm>

namespace pipkin {
namespace {

struct Authority {
  size_t begin = std::string_view::npos;  // after "//"
  size_t end = 0;
};

// The authority of "scheme://authority/...", if the address has one.
Authority FindAuthority(std::string_view address) {
  size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      address.substr(colon + 1, 2) != "//") {
    return {};
  }
  for (size_t i = 0; i < colon; ++i) {
    char c = address[i];
    bool scheme_char =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!scheme_char) return {};
  }
  size_t begin = colon + 3;
  size_t end = address.find_first_of("/?#", begin);
  return {begin, end == std::string_view::npos ? address.size() : end};
}

}  // namespace

std::string HostOfAddress(std::string_view address) {
  Authority authority = FindAuthority(address);
  if (authority.begin == std::string_view::npos) return {};
  std::string_view host =
      address.substr(authority.begin, authority.end - authority.begin);
  if (size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  // The colons inside an IPv6 address are no port: "[::1]:80" gives "[::1]". Without a "]", npos +
  // 1 wraps to 0 and the host is empty.
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::string lower(CutText(host, kJournalAddressLimit));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

std::string JournalAddress(std::string_view address) {
  Authority authority = FindAuthority(address);
  if (authority.begin != std::string_view::npos) {
    std::string_view inside =
        address.substr(authority.begin, authority.end - authority.begin);
    if (size_t at = inside.rfind('@'); at != std::string_view::npos) {
      std::string without(address.substr(0, authority.begin));
      without += address.substr(authority.begin + at + 1);
      return CutText(without, kJournalAddressLimit);
    }
  }
  return CutText(address, kJournalAddressLimit);
}

std::string CutText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // With limit 4 and "abc" followed by a two-byte character, byte 4 is a continuation byte, so the
  // cut moves back to 3 and leaves "abc".
  size_t end = limit;
  // Back to the first byte of a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return std::string(text.substr(0, end));
}

}  // namespace pipkin
