#ifndef PIPKIN_SURFLOG_JOURNAL_ADDRESS_H_
#define PIPKIN_SURFLOG_JOURNAL_ADDRESS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pipkin {

// What the journal keeps of an address or a title is bounded: a page can
// make its address as long as it likes.
inline constexpr size_t kJournalAddressLimit = 2048;
inline constexpr size_t kJournalTitleLimit = 512;

// The host an address names, in lower case, without user info or port:
// "allowed.test" for "http://vikidia.org@allowed.test:8080/". Empty for an
// address without one (file:, about:, javascript:).
std::string HostOfAddress(std::string_view address);

// The address as the journal keeps it: without the user info, which is
// text the page chose (a host of its own making, or a password), and cut
// to kJournalAddressLimit.
std::string JournalAddress(std::string_view address);

// `text` cut to at most `limit` bytes without splitting a UTF-8 character.
std::string CutText(std::string_view text, size_t limit);

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_ADDRESS_H_
