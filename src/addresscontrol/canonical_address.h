#ifndef PIPKIN_ADDRESSCONTROL_CANONICAL_ADDRESS_H_
#define PIPKIN_ADDRESSCONTROL_CANONICAL_ADDRESS_H_

#include <string>
#include <string_view>

namespace pipkin {

// Addresses reach the block list from the web engine, already canonical in
// most ways, while the list's entries are typed or pasted by a parent. Both
// sides go through the functions here, so that the two spellings of one
// site compare equal and no spelling trick gets round the list.

// Puts a host in the form the list compares: percent-escapes decoded,
// international names in punycode, lower case, trailing dots dropped, IPv4 in
// any numeric spelling and IPv4-mapped IPv6 as dotted IPv4, other IPv6 in
// brackets as inet_ntop writes it. `out` always receives a best-effort form;
// the result is false when the text is not a host name or an IP address, so
// that an entry with such a host can be read as something else.
bool CanonicalizeHost(std::string_view host, std::string& out);

// True for a host that CanonicalizeHost turned into an IP address literal.
// Such hosts name one machine: they have no subdomains.
bool IsIpAddressHost(std::string_view canonical_host);

// True for the schemes whose addresses always have a host (and "file"),
// where "\" is read as "/" and dot segments are resolved.
bool IsSpecialScheme(std::string_view scheme);

// The port a scheme uses when the address gives none; 0 when it has none.
int DefaultPort(std::string_view scheme);

// Every %XX decoded; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);
// The same, appended to `out`.
void AppendPercentDecoded(std::string_view text, std::string& out);

// Lower-cased in ASCII only: hosts and schemes are ASCII once canonical.
std::string AsciiLowered(std::string_view text);
// Whether `text` begins with `lower_prefix`, ignoring the case of `text`.
bool StartsWithNoCase(std::string_view text, std::string_view lower_prefix);

// The address a "view-source:" address shows the source of, prefixes
// repeated or not, read as the engine's parser reads it (see
// WithoutIgnoredAddressCharacters); any other address as the parser reads
// it.
std::string WithoutViewSource(std::string_view address);

// A path in the one spelling used for prefix comparison: escapes of letters,
// digits and "-._~" decoded, other escapes in upper case, characters the
// engine escapes (blanks, controls, quotes, non-ASCII, ...) and a "%" that
// starts no escape escaped, and
// for special schemes "\", "%2F" and "%5C" read as "/", runs of "/" read as
// one, dot segments resolved after that and an empty path read as "/".
std::string NormalizePath(std::string_view path, bool special_scheme);
// A piece of a path, each character spelt as NormalizePath spells it for a
// special scheme, with no "/" put in front and dot segments left as they
// are: the text between the wildcards of an entry, across which those two
// steps would read.
std::string NormalizePathText(std::string_view text);

// An address split into the parts the list compares.
struct AddressParts {
  // The address as checked: without a "view-source:" prefix, blanks at the
  // ends, tabs and line breaks. Keywords are searched in it.
  std::string text;
  std::string scheme;  // lower case; "http" when the text has no scheme
  bool has_authority = false;
  std::string host;  // canonical; empty without an authority
  bool host_is_ip = false;
  // The port the address connects to, default ports included: 0 when
  // unknown, -1 when the port text is not a port.
  int port = 0;
  size_t path_begin = 0;  // the raw path and query, as positions in `text`
  size_t path_size = 0;
  size_t query_begin = 0;
  size_t query_size = 0;  // 0 also when there is no query

  std::string_view raw_path() const {
    return std::string_view(text).substr(path_begin, path_size);
  }
  std::string_view raw_query() const {
    return std::string_view(text).substr(query_begin, query_size);
  }
};

// Never fails: text that is not an address still gives parts, with the
// best-effort host of whatever stood where the host would be.
AddressParts SplitAddress(std::string_view address);

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_CANONICAL_ADDRESS_H_
