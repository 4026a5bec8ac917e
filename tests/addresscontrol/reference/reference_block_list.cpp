#include "reference_block_list.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "addresscontrol/canonical_address.h"
#include "base/glib_memory.h"
#include "reference_keyword_scanner.h"
#include "storage/text_line_file.h"

namespace pipkin::reference {
namespace {

// When a block entry and an exception both match, the more specific one
// wins. Specificity is one number, compared as a whole; from the most to
// the least significant part:
//   - anything but a lone "*";
//   - an entry for one exact host (leading ".", or a scheme with no host);
//   - the length of the entry's host, so a subdomain entry beats its parent;
//   - a keyword, which names something but no host, over a "*" host;
//   - the length of the path (of the keyword, for keywords);
//   - the number of query conditions.
// An exception wins a tie.
constexpr int64_t kNotLoneStar = int64_t{1} << 62;
constexpr int64_t kExactHost = int64_t{1} << 61;
constexpr int kHostLengthShift = 40;
constexpr int64_t kKeyword = int64_t{1} << 39;
constexpr int kLengthShift = 16;
constexpr int64_t kMaxLength = (int64_t{1} << 23) - 1;
constexpr int64_t kMaxQueryConditions = (int64_t{1} << 16) - 1;

int64_t Rank(bool exact, size_t host_length, size_t path_length,
             size_t query_conditions) {
  return kNotLoneStar | (exact ? kExactHost : 0) |
         (static_cast<int64_t>(std::min<size_t>(host_length, 0xFFFF))
          << kHostLengthShift) |
         (std::min(static_cast<int64_t>(path_length), kMaxLength)
          << kLengthShift) |
         std::min(static_cast<int64_t>(query_conditions), kMaxQueryConditions);
}

int64_t KeywordRank(size_t length) {
  return kNotLoneStar | kKeyword |
         (std::min(static_cast<int64_t>(length), kMaxLength) << kLengthShift);
}

struct Verdict {
  int64_t block = -1;
  int64_t exception = -1;

  void Add(bool is_exception, int64_t rank) {
    int64_t& best = is_exception ? exception : block;
    if (rank > best) best = rank;
  }
};

// The hash of a host, computed from its last character to its first, so
// that one pass over an address's host yields the hash of every suffix.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t HashStep(uint64_t hash, char c) {
  return (hash ^ static_cast<uint8_t>(c)) * kFnvPrime;
}

uint64_t FinishHash(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash;
}

uint64_t HostHash(std::string_view host) {
  uint64_t hash = kFnvOffset;
  for (size_t i = host.size(); i-- > 0;) hash = HashStep(hash, host[i]);
  return FinishHash(hash);
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()),
                         nullptr) &&
         text.find('\0') == std::string_view::npos;
}

// Case folding for keyword search. Non-ASCII text is folded the Unicode way
// and composed, so that "VIDÉO" typed by a parent finds "vidéo" in an
// address; bytes that are not UTF-8 are folded as ASCII only.
std::string FoldCase(std::string_view text) {
  if (IsAscii(text) || !IsValidUtf8(text)) return AsciiLowered(text);
  GCharPtr folded(
      g_utf8_casefold(text.data(), static_cast<gssize>(text.size())));
  GCharPtr composed(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFC));
  return composed ? composed.get() : folded.get();
}

bool IsEntryBlank(std::string_view text, size_t& length) {
  static constexpr std::string_view kUnicodeBlanks[] = {
      "\xC2\xA0",      // no-break space
      "\xE3\x80\x80",  // ideographic space
      "\xEF\xBB\xBF",  // byte order mark
  };
  char c = text.front();
  if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' ||
      c == '\n') {
    length = 1;
    return true;
  }
  for (std::string_view blank : kUnicodeBlanks) {
    if (text.substr(0, blank.size()) == blank) {
      length = blank.size();
      return true;
    }
  }
  return false;
}

std::string_view TrimEntry(std::string_view text) {
  size_t length = 0;
  while (!text.empty() && IsEntryBlank(text, length))
    text.remove_prefix(length);
  for (;;) {
    bool trimmed = false;
    for (size_t size : {size_t{1}, size_t{2}, size_t{3}}) {
      if (text.size() >= size &&
          IsEntryBlank(text.substr(text.size() - size), length) &&
          length == size) {
        text.remove_suffix(size);
        trimmed = true;
        break;
      }
    }
    if (!trimmed) return text;
  }
}

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' ||
         c == '\n';
}

// Letters, digits (of any script, with their combining marks), "-" and "_".
bool IsKeywordText(std::string_view text) {
  if (!IsValidUtf8(text)) return false;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char(p);
    p = g_utf8_next_char(p);
    if (c == '-' || c == '_') continue;
    if (c < 0x80) {
      if (!g_ascii_isalnum(static_cast<char>(c))) return false;
      continue;
    }
    switch (g_unichar_type(c)) {
      case G_UNICODE_LOWERCASE_LETTER:
      case G_UNICODE_MODIFIER_LETTER:
      case G_UNICODE_OTHER_LETTER:
      case G_UNICODE_TITLECASE_LETTER:
      case G_UNICODE_UPPERCASE_LETTER:
      case G_UNICODE_SPACING_MARK:
      case G_UNICODE_ENCLOSING_MARK:
      case G_UNICODE_NON_SPACING_MARK:
      case G_UNICODE_DECIMAL_NUMBER:
      case G_UNICODE_LETTER_NUMBER:
      case G_UNICODE_OTHER_NUMBER:
        break;
      default:
        return false;
    }
  }
  return true;
}

// Element-hiding, scriptlet and HTML-filtering lines of adblock lists
// ("site##.ad", "site#@#.ad", "site#?#...", "site#$#...", "site#%#...",
// "site$$script"): they hide parts of a page and never name an address, but
// read as an address with a fragment they would block the whole site. The
// sites before the marker are a list with neither blanks nor "/", which
// keeps an address whose fragment happens to hold "##" an address.
bool IsCosmeticLine(std::string_view entry) {
  static constexpr std::string_view kMarkers[] = {
      "##",   "#@#",   "#?#", "#@?#", "#$#", "#@$#",
      "#$?#", "#@$?#", "#%#", "#@%#", "$$",  "$@$"};
  if (entry.find('#') == std::string_view::npos &&
      entry.find('$') == std::string_view::npos) {
    return false;
  }
  for (size_t i = 0; i < entry.size(); ++i) {
    char c = entry[i];
    if (c == '/' || IsAsciiSpace(c)) return false;
    if (c != '#' && c != '$') continue;
    for (std::string_view marker : kMarkers) {
      if (entry.substr(i).starts_with(marker)) return true;
    }
  }
  return false;
}

// What the "$" options of an adblock line say about top-level pages.
enum class PageOptions {
  kNone,      // no options: the line applies as it stands
  kPages,     // options that keep pages in: the line applies without them
  kNotPages,  // options that leave pages out, or that are not understood
};

// Whether `name` is one of the blank-separated words of `words`.
bool IsOneOf(std::string_view words, std::string_view name) {
  for (;;) {
    size_t blank = words.find(' ');
    if (words.substr(0, blank) == name) return true;
    if (blank == std::string_view::npos) return false;
    words.remove_prefix(blank + 1);
  }
}

// "document" and its aliases keep pages in.
bool IsPageType(std::string_view name) {
  return IsOneOf("document doc all popup", name);
}

// Resource types that narrow a line to themselves.
bool IsOtherResourceType(std::string_view name) {
  return IsOneOf(
      "image script stylesheet css object xmlhttprequest xhr subdocument "
      "frame ping beacon websocket webrtc font media other object-subrequest "
      "popunder inline-script inline-font",
      name);
}

// The other option names of the adblock dialects in use: how a line that
// does not begin with "|" is told to carry options rather than a "$" of
// its own.
bool IsKnownOption(std::string_view name) {
  return IsPageType(name) || IsOtherResourceType(name) ||
         IsOneOf(
             "important third-party 3p first-party 1p strict1p strict3p "
             "domain from to denyallow sitekey match-case collapse donottrack "
             "elemhide ehide generichide ghide genericblock specifichide "
             "shide content jsinject urlblock extension stealth csp redirect "
             "redirect-rule rewrite removeparam queryprune header method "
             "permissions replace cookie empty mp4 badfilter network app hls "
             "jsonprune referrerpolicy urltransform uritransform ipaddress",
             name);
}

std::string_view OptionName(std::string_view option) {
  if (option.starts_with('~')) option.remove_prefix(1);
  return option.substr(0, option.find('='));
}

// Splits the options off `entry`. A line that begins with "|" is adblock
// syntax, where the first "$" starts the options; elsewhere the last "$"
// does, and only when every name after it is an option's.
PageOptions TakeOptions(std::string_view& entry) {
  bool adblock = entry.starts_with('|');
  size_t dollar = adblock ? entry.find('$') : entry.rfind('$');
  if (dollar == std::string_view::npos) return PageOptions::kNone;
  std::string options = AsciiLowered(entry.substr(dollar + 1));
  std::vector<std::string_view> list;
  for (size_t start = 0; start <= options.size();) {
    size_t comma = std::min(options.find(',', start), options.size());
    std::string_view option =
        std::string_view(options).substr(start, comma - start);
    if (!option.empty()) list.push_back(option);
    start = comma + 1;
  }
  if (!adblock) {
    // Adblock filters hold no blanks; a hosts-file comment or a parent's
    // words with a "$" in them are no options.
    if (list.empty() ||
        std::any_of(entry.begin(), entry.begin() + dollar, IsAsciiSpace)) {
      return PageOptions::kNone;
    }
    for (std::string_view option : list) {
      if (!IsKnownOption(OptionName(option))) return PageOptions::kNone;
    }
  }
  entry = entry.substr(0, dollar);
  // Pages are in when nothing narrows the line to some sites, to some
  // parties or to some behaviour, and when its resource types, if it names
  // any, include pages. A negated type ("~image") is left out too: the
  // dialects disagree on whether it takes pages in.
  bool names_types = false;
  bool names_pages = false;
  for (std::string_view option : list) {
    if (IsPageType(option)) {
      names_types = names_pages = true;
    } else if (IsOtherResourceType(option)) {
      names_types = true;
    } else if (option != "important") {
      return PageOptions::kNotPages;
    }
  }
  return names_types && !names_pages ? PageOptions::kNotPages
                                     : PageOptions::kPages;
}

bool IsSchemeText(std::string_view text) {
  if (text.empty() || !g_ascii_isalpha(text[0])) return false;
  for (char c : text) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

int ParseEntryPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535 ? value : -1;
}

struct QueryToken {
  std::string key;
  std::string value;
  bool has_value = false;
};

std::vector<QueryToken> SplitQuery(std::string_view query) {
  std::vector<QueryToken> tokens;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view token = query.substr(start, amp - start);
    if (!token.empty()) {
      QueryToken parsed;
      size_t equals = token.find('=');
      parsed.has_value = equals != std::string_view::npos;
      parsed.key = PercentDecode(token.substr(0, equals));
      if (parsed.has_value) {
        parsed.value = PercentDecode(token.substr(equals + 1));
      }
      tokens.push_back(std::move(parsed));
    }
    start = amp + 1;
  }
  return tokens;
}

// One query condition of an entry: "key=value" needs that pair, "key=val*"
// a value beginning with "val", a bare "key" the key with any value.
struct QueryCondition {
  std::string key;
  std::string value;
  bool any_value = false;
  bool value_prefix = false;

  bool Accepts(const QueryToken& token) const {
    if (token.key != key) return false;
    if (any_value) return true;
    return value_prefix ? token.value.starts_with(value)
                        : token.has_value && token.value == value;
  }
};

// Whether `token` is one an exception lets through: no condition names its
// key, or one that does accepts its value.
bool AllowedByException(const std::vector<QueryCondition>& conditions,
                        const QueryToken& token) {
  bool named = false;
  for (const QueryCondition& condition : conditions) {
    if (condition.Accepts(token)) return true;
    named = named || condition.key == token.key;
  }
  return !named;
}

// A block entry's conditions each need one token that fits. An exception's
// need that too, and more: a key given twice reaches the server twice, and
// which one it reads is the server's choice, so every token with a key the
// exception names must carry a value the exception allows for it.
bool QueryMatches(const std::vector<QueryCondition>& conditions, bool exception,
                  const std::vector<QueryToken>& tokens) {
  for (const QueryCondition& condition : conditions) {
    if (std::none_of(tokens.begin(), tokens.end(), [&](const QueryToken& t) {
          return condition.Accepts(t);
        })) {
      return false;
    }
  }
  return !exception ||
         std::all_of(tokens.begin(), tokens.end(), [&](const QueryToken& t) {
           return AllowedByException(conditions, t);
         });
}

constexpr uint32_t kNone = UINT32_MAX;
// Rule::scheme: the schemes an entry without one stands for.
constexpr uint16_t kDefaultSchemes = 0;

struct Rule {
  uint32_t next = kNone;
  bool exception = false;
  bool exact = false;
  uint16_t scheme = kDefaultSchemes;  // else 1 + index into the scheme table
  int port = 0;                       // 0: any
  std::string path;                   // a prefix; empty: any
  std::vector<QueryCondition> query;
  std::string glob;  // what the rest of the address begins with; empty: any
  int64_t rank = 0;
};

// Changed from the matcher this one was: adblock lines with "*", "^", "|"
// or "?" after their host are read as the wildcards and text they are,
// where the matcher before read the path up to the first wildcard and a
// query as conditions, and so blocked more: the whole site for
// "||example.com/*/ads/", "||example.com^*/ads/" or "||example.com/?". A glob:
// "*" any run of characters, "^" one character of the separators below or the
// end, a final "|" the end.
bool IsGlobSeparator(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x24 || (byte >= 0x26 && byte <= 0x2C) || byte == 0x2F ||
         (byte >= 0x3A && byte <= 0x40) || (byte >= 0x5B && byte <= 0x5E) ||
         byte == 0x60 || (byte >= 0x7B && byte <= 0x7F);
}

}  // namespace

bool GlobFits(std::string_view glob, std::string_view text) {
  if (glob.empty()) return true;
  if (glob == "|") return text.empty();
  if (glob.front() == '*') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (GlobFits(glob.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty())
    return glob.front() == '^' && GlobFits(glob.substr(1), text);
  bool fits = glob.front() == '^' ? IsGlobSeparator(text.front())
                                  : glob.front() == text.front();
  return fits && GlobFits(glob.substr(1), text.substr(1));
}

namespace {

// The parts of the address being checked that only entries with a path or
// a query look at, worked out once and only when such an entry is reached.
class CheckedAddress {
 public:
  explicit CheckedAddress(std::string_view address)
      : parts_(SplitAddress(address)),
        default_scheme_(IsSpecialScheme(parts_.scheme)) {}

  const AddressParts& parts() const { return parts_; }
  bool default_scheme() const { return default_scheme_; }

  const std::string& path() {
    if (!path_) path_ = NormalizePath(parts_.raw_path(), default_scheme_);
    return *path_;
  }
  // The path, then "?" and the query when there is one: what globs read.
  std::string path_and_query() {
    std::string_view text = parts_.text;
    size_t path_end = parts_.path_begin + parts_.path_size;
    bool has_query = path_end < text.size() && text[path_end] == '?';
    return has_query ? path() + "?" + std::string(parts_.raw_query()) : path();
  }
  const std::vector<QueryToken>& query() {
    if (!query_) query_ = SplitQuery(parts_.raw_query());
    return *query_;
  }

 private:
  AddressParts parts_;
  bool default_scheme_;
  std::optional<std::string> path_;
  std::optional<std::vector<QueryToken>> query_;
};

}  // namespace

class ReferenceBlockList::Compiled {
 public:
  void AddLine(std::string_view line);
  void Finish();
  bool IsBlocked(std::string_view address) const;

 private:
  // The four plain kinds of host entry (any default scheme, any port, no
  // path, no query) are flags on the host's record; only the rest need a
  // Rule. This keeps a million-host list small.
  enum HostFlags : uint8_t {
    kBlockSubdomains = 1,
    kBlockExact = 2,
    kAllowSubdomains = 4,
    kAllowExact = 8,
  };
  struct HostRecord {
    uint32_t name_offset;
    uint32_t first_rule;
    uint16_t name_size;
    uint8_t flags;
  };

  bool AddHostsFileLine(std::string_view entry, bool exception);
  bool AddAdblockLine(std::string_view entry, bool exception);
  bool AddPattern(std::string_view text, bool exception, bool drop_www,
                  std::string glob = {});
  void AddKeyword(std::string_view text, bool exception);
  void AddPlainHost(const std::string& host, bool exact, bool exception);
  void AddRule(const std::string& host, Rule rule);
  uint16_t SchemeId(const std::string& scheme);

  uint32_t FindOrInsertHost(std::string_view host);
  const HostRecord* FindHost(std::string_view host, uint64_t hash) const;
  void Grow();
  std::string_view HostName(const HostRecord& record) const {
    return std::string_view(names_).substr(record.name_offset,
                                           record.name_size);
  }

  bool RuleMatches(const Rule& rule, bool full_host,
                   CheckedAddress& address) const;
  bool MatchHost(const HostRecord& record, bool full_host,
                 CheckedAddress& address, Verdict& verdict) const;
  void ScanKeywords(const AddressParts& parts, Verdict& verdict) const;

  // Open addressing: a slot holds the upper half of the host's hash and
  // 1 + the index of its record; 0 is a free slot.
  std::vector<uint64_t> slots_;
  std::vector<HostRecord> hosts_;
  std::string names_;
  std::vector<Rule> rules_;
  std::vector<Rule> wildcard_rules_;  // the host "*", with more than that
  std::vector<std::string> schemes_;
  ReferenceKeywordScanner keywords_;
  bool unicode_keywords_ = false;
  bool lone_star_block_ = false;
  bool lone_star_exception_ = false;
};

void ReferenceBlockList::Compiled::AddLine(std::string_view line) {
  std::string_view entry = TrimEntry(line);
  if (entry.empty()) return;
  // Pasted hosts files and adblock lists are full of comment lines; read as
  // keywords they would block every address that holds a "#" or a "!".
  if (entry.front() == '#' || entry.front() == '!') return;
  if (IsCosmeticLine(entry)) return;
  bool exception = false;
  if (entry.starts_with("@@")) {
    exception = true;
    entry = TrimEntry(entry.substr(2));
    if (entry.empty()) return;
  }
  // Adblock lines meant for images, scripts, frames or some sites only are
  // not about the pages checked here: read as plain entries, a block line
  // would refuse whole sites and an exception let them through.
  switch (TakeOptions(entry)) {
    case PageOptions::kNone:
      break;
    case PageOptions::kPages:
      entry = TrimEntry(entry);
      if (entry.empty()) return;
      break;
    case PageOptions::kNotPages:
      return;
  }
  if (IsKeywordText(entry)) {
    AddKeyword(entry, exception);
  } else if (entry.starts_with("||")) {
    // Changed from the matcher this one was: an adblock line that cannot
    // be read is left out, not searched for as a keyword.
    AddAdblockLine(entry, exception);
  } else if (!AddHostsFileLine(entry, exception) &&
             !AddPattern(entry, exception, /*drop_www=*/true)) {
    AddKeyword(entry, exception);
  }
}

bool ReferenceBlockList::Compiled::AddHostsFileLine(std::string_view entry,
                                                    bool exception) {
  size_t space = 0;
  while (space < entry.size() && !IsAsciiSpace(entry[space])) ++space;
  // Changed from the matcher this one was: any IPv4 or IPv6 address may
  // begin a hosts-file line, not only 0.0.0.0 and 127.0.0.1, since the
  // hosts files of public lists point their names at "::1", "::", "::0" or
  // "fe80::1%lo0" too.
  std::string address(entry.substr(0, space));
  if (space == entry.size() || !g_hostname_is_ip_address(address.c_str())) {
    return false;
  }
  std::string_view hosts = entry.substr(space);
  hosts = hosts.substr(0, hosts.find('#'));
  std::string canonical;
  size_t i = 0;
  while (i < hosts.size()) {
    while (i < hosts.size() && IsAsciiSpace(hosts[i])) ++i;
    size_t end = i;
    while (end < hosts.size() && !IsAsciiSpace(hosts[end])) ++end;
    if (end > i && CanonicalizeHost(hosts.substr(i, end - i), canonical)) {
      AddPlainHost(canonical, /*exact=*/false, exception);
    }
    i = end;
  }
  return true;
}

bool ReferenceBlockList::Compiled::AddAdblockLine(std::string_view entry,
                                                  bool exception) {
  std::string_view body = entry.substr(2);
  body = body.substr(0, body.find('$'));
  size_t host_end = body.find_first_of("/^|?");
  std::string_view host = body.substr(0, host_end);
  // A wildcard inside the host has no equivalent here; reading the host up
  // to it would block some unrelated, shorter host.
  if (host.empty() || host.find('*') != std::string_view::npos) return false;
  std::string_view rest =
      host_end == std::string_view::npos ? "" : body.substr(host_end);
  std::string pattern(host);
  size_t wild = rest.find_first_of("*^|?");
  if (wild == std::string_view::npos || rest == "^") {
    if (rest != "^") pattern.append(rest);
    return AddPattern(pattern, exception, /*drop_www=*/false);
  }
  // The glob starts at the first wildcard or "?"; its text is spelt as a
  // path's up to the first "?" and kept as it is after that.
  size_t start = rest.find_first_of("*^|?");
  pattern.append(rest.substr(0, start));
  if (rest.find('#') != std::string_view::npos) return false;
  std::string glob;
  std::string literal;
  bool in_query = false;
  auto flush = [&] {
    glob += in_query ? literal : NormalizePathText(literal);
    literal.clear();
  };
  for (size_t i = start; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '|' && i + 1 != rest.size()) return false;
    if (c == '?' && !in_query) {
      flush();
      in_query = true;
      literal += c;
    } else if (c == '*' || c == '^' || c == '|') {
      flush();
      if (c != '*' || glob.empty() || glob.back() != '*') glob += c;
    } else {
      literal += c;
    }
  }
  flush();
  if (glob.size() >= 2 && glob.substr(glob.size() - 2) == "*|") {
    glob.erase(glob.size() - 2);
  }
  while (!glob.empty() && glob.back() == '*') glob.pop_back();
  return AddPattern(pattern, exception, /*drop_www=*/false, glob);
}

bool ReferenceBlockList::Compiled::AddPattern(std::string_view text,
                                              bool exception, bool drop_www,
                                              std::string glob) {
  std::string scheme;
  std::string_view rest = text;
  size_t separator = rest.find("://");
  if (separator != std::string_view::npos &&
      IsSchemeText(rest.substr(0, separator))) {
    scheme = AsciiLowered(rest.substr(0, separator));
    rest.remove_prefix(separator + 3);
  }
  // A fragment is never sent: the entry names the address without it.
  rest = rest.substr(0, rest.find('#'));
  bool exact = false;
  if (!rest.empty() && rest.front() == '.') {
    exact = true;
    rest.remove_prefix(1);
  }
  size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view after = authority_end == std::string_view::npos
                               ? std::string_view()
                               : rest.substr(authority_end);
  for (char c : authority) {
    auto byte = static_cast<unsigned char>(c);
    // User info has no place in an entry; blanks only in its path.
    if (byte <= 0x20 || byte == 0x7F || c == '@' || c == '\\') return false;
  }
  std::string_view host = authority;
  int port = 0;
  size_t colon = authority.find(':');
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    colon = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
    if (colon != std::string_view::npos && authority[colon] != ':') {
      return false;
    }
  } else if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
  }
  if (colon != std::string_view::npos) {
    std::string_view port_text = authority.substr(colon + 1);
    // "example.com:" is the site with its colon left over; "mailto:" or
    // "javascript:" is a scheme, kept whole as a keyword.
    bool dotted =
        host.find('.') != std::string_view::npos || host.starts_with('[');
    if (port_text.empty() && dotted) {
      port = 0;
    } else {
      port = ParseEntryPort(port_text);
      if (port < 0) return false;
    }
  }

  size_t query_start = after.find('?');
  std::string_view raw_path = after.substr(0, query_start);
  std::string_view raw_query = query_start == std::string_view::npos
                                   ? std::string_view()
                                   : after.substr(query_start + 1);
  bool special = scheme.empty() || IsSpecialScheme(scheme);
  std::string path;
  if (!raw_path.empty()) {
    path = glob.empty() ? NormalizePath(raw_path, special)
                        : NormalizePathText(raw_path);
  }
  std::vector<QueryCondition> query;
  for (QueryToken& token : SplitQuery(raw_query)) {
    QueryCondition condition;
    condition.key = std::move(token.key);
    condition.any_value = !token.has_value;
    if (token.value.ends_with('*')) {
      token.value.pop_back();
      condition.value_prefix = true;
    }
    condition.value = std::move(token.value);
    query.push_back(std::move(condition));
  }

  Rule rule;
  rule.exception = exception;
  rule.port = port;
  rule.path = std::move(path);
  rule.query = std::move(query);
  if (!scheme.empty()) rule.scheme = SchemeId(scheme);
  size_t glob_length = 0;
  for (char c : glob) glob_length += c != '*' && c != '|';
  size_t path_length = rule.path.size() + glob_length;
  rule.glob = std::move(glob);

  if (host == "*") {
    if (exact) return false;
    if (scheme.empty() && port == 0 && rule.path.empty() &&
        rule.query.empty() && rule.glob.empty()) {
      (exception ? lone_star_exception_ : lone_star_block_) = true;
      return true;
    }
    rule.rank = Rank(false, 0, path_length, rule.query.size());
    wildcard_rules_.push_back(std::move(rule));
    return true;
  }
  std::string canonical;
  if (host.empty()) {
    // "file:///home/": the addresses of that scheme that have no host.
    if (scheme.empty() || exact) return false;
  } else {
    if (!exact && drop_www) {
      if (host.starts_with("*.")) {
        host.remove_prefix(2);
      } else if (StartsWithNoCase(host, "www.") &&
                 host.find('.', 4) != std::string_view::npos) {
        // Not on "www.com", which would become every .com site.
        host.remove_prefix(4);
      }
    }
    if (host.find('*') != std::string_view::npos ||
        !CanonicalizeHost(host, canonical)) {
      return false;
    }
  }
  rule.exact = exact || canonical.empty();
  if (rule.scheme == kDefaultSchemes && port == 0 && rule.path.empty() &&
      rule.query.empty() && rule.glob.empty() && !canonical.empty()) {
    AddPlainHost(canonical, exact, exception);
    return true;
  }
  rule.rank =
      Rank(rule.exact, canonical.size(), path_length, rule.query.size());
  AddRule(canonical, std::move(rule));
  return true;
}

void ReferenceBlockList::Compiled::AddKeyword(std::string_view text,
                                              bool exception) {
  std::string folded = FoldCase(text);
  if (!IsAscii(folded)) unicode_keywords_ = true;
  keywords_.Add(folded, exception, KeywordRank(folded.size()));
}

void ReferenceBlockList::Compiled::AddPlainHost(const std::string& host,
                                                bool exact, bool exception) {
  HostRecord& record = hosts_[FindOrInsertHost(host)];
  if (exception) {
    record.flags |= exact ? kAllowExact : kAllowSubdomains;
  } else {
    record.flags |= exact ? kBlockExact : kBlockSubdomains;
  }
}

void ReferenceBlockList::Compiled::AddRule(const std::string& host, Rule rule) {
  HostRecord& record = hosts_[FindOrInsertHost(host)];
  rule.next = record.first_rule;
  record.first_rule = static_cast<uint32_t>(rules_.size());
  rules_.push_back(std::move(rule));
}

uint16_t ReferenceBlockList::Compiled::SchemeId(const std::string& scheme) {
  for (size_t i = 0; i < schemes_.size(); ++i) {
    if (schemes_[i] == scheme) return static_cast<uint16_t>(i + 1);
  }
  if (schemes_.size() >= 0xFFFE) return 0xFFFF;  // matches no address
  schemes_.push_back(scheme);
  return static_cast<uint16_t>(schemes_.size());
}

uint32_t ReferenceBlockList::Compiled::FindOrInsertHost(std::string_view host) {
  if ((hosts_.size() + 1) * 10 > slots_.size() * 7) Grow();
  uint64_t hash = HostHash(host);
  uint64_t tag = hash & 0xFFFFFFFF00000000ull;
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t slot = slots_[i];
    if (slot == 0) {
      auto index = static_cast<uint32_t>(hosts_.size());
      hosts_.push_back(HostRecord{static_cast<uint32_t>(names_.size()), kNone,
                                  static_cast<uint16_t>(host.size()), 0});
      names_.append(host);
      slots_[i] = tag | (uint64_t{index} + 1);
      return index;
    }
    if ((slot & 0xFFFFFFFF00000000ull) == tag) {
      auto index = static_cast<uint32_t>((slot & 0xFFFFFFFFull) - 1);
      if (HostName(hosts_[index]) == host) return index;
    }
  }
}

const ReferenceBlockList::Compiled::HostRecord*
ReferenceBlockList::Compiled::FindHost(std::string_view host,
                                       uint64_t hash) const {
  if (slots_.empty()) return nullptr;
  uint64_t tag = hash & 0xFFFFFFFF00000000ull;
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t slot = slots_[i];
    if (slot == 0) return nullptr;
    if ((slot & 0xFFFFFFFF00000000ull) == tag) {
      const HostRecord& record = hosts_[(slot & 0xFFFFFFFFull) - 1];
      if (HostName(record) == host) return &record;
    }
  }
}

void ReferenceBlockList::Compiled::Grow() {
  std::vector<uint64_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  size_t mask = slots.size() - 1;
  for (size_t index = 0; index < hosts_.size(); ++index) {
    uint64_t hash = HostHash(HostName(hosts_[index]));
    size_t i = hash & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = (hash & 0xFFFFFFFF00000000ull) | (uint64_t{index} + 1);
  }
  slots_ = std::move(slots);
}

void ReferenceBlockList::Compiled::Finish() {
  keywords_.Build();
  hosts_.shrink_to_fit();
  names_.shrink_to_fit();
  rules_.shrink_to_fit();
}

bool ReferenceBlockList::Compiled::RuleMatches(const Rule& rule, bool full_host,
                                               CheckedAddress& address) const {
  const AddressParts& parts = address.parts();
  if (rule.exact && !full_host) return false;
  if (rule.scheme == kDefaultSchemes) {
    if (!address.default_scheme()) return false;
  } else if (rule.scheme > schemes_.size() ||
             schemes_[rule.scheme - 1] != parts.scheme) {
    return false;
  }
  if (rule.port != 0 && rule.port != parts.port) return false;
  if (!rule.path.empty() && !address.path().starts_with(rule.path)) {
    return false;
  }
  if (!rule.glob.empty() &&
      !GlobFits(rule.glob, std::string_view(address.path_and_query())
                               .substr(rule.path.size()))) {
    return false;
  }
  return rule.query.empty() ||
         QueryMatches(rule.query, rule.exception, address.query());
}

bool ReferenceBlockList::Compiled::MatchHost(const HostRecord& record,
                                             bool full_host,
                                             CheckedAddress& address,
                                             Verdict& verdict) const {
  bool matched = false;
  if (record.flags != 0 && address.default_scheme()) {
    int64_t subdomains = Rank(false, record.name_size, 0, 0);
    int64_t exact = Rank(true, record.name_size, 0, 0);
    if (record.flags & kBlockSubdomains) verdict.Add(false, subdomains);
    if (record.flags & kAllowSubdomains) verdict.Add(true, subdomains);
    if (full_host && (record.flags & kBlockExact)) verdict.Add(false, exact);
    if (full_host && (record.flags & kAllowExact)) verdict.Add(true, exact);
    matched = (record.flags & (kBlockSubdomains | kAllowSubdomains)) != 0 ||
              (full_host && (record.flags & (kBlockExact | kAllowExact)));
  }
  for (uint32_t i = record.first_rule; i != kNone; i = rules_[i].next) {
    const Rule& rule = rules_[i];
    if (RuleMatches(rule, full_host, address)) {
      verdict.Add(rule.exception, rule.rank);
      matched = true;
    }
  }
  return matched;
}

void ReferenceBlockList::Compiled::ScanKeywords(const AddressParts& parts,
                                                Verdict& verdict) const {
  if (keywords_.empty()) return;
  std::string lowered = AsciiLowered(parts.text);
  keywords_.Scan(lowered, verdict.block, verdict.exception);
  bool escaped = parts.text.find('%') != std::string::npos;
  std::string decoded;
  if (escaped) {
    decoded = AsciiLowered(PercentDecode(parts.text));
    keywords_.Scan(decoded, verdict.block, verdict.exception);
  }
  // The canonical host, for a keyword that the address spells differently
  // ("192.168.1.1" for a host written as 3232235777).
  keywords_.Scan(parts.host, verdict.block, verdict.exception);
  if (unicode_keywords_) {
    keywords_.Scan(FoldCase(escaped ? PercentDecode(parts.text) : parts.text),
                   verdict.block, verdict.exception);
    if (parts.host.find("xn--") != std::string::npos) {
      GCharPtr unicode(g_hostname_to_unicode(parts.host.c_str()));
      if (unicode) {
        keywords_.Scan(FoldCase(unicode.get()), verdict.block,
                       verdict.exception);
      }
    }
  }
}

bool ReferenceBlockList::Compiled::IsBlocked(
    std::string_view address_text) const {
  CheckedAddress address(address_text);
  const AddressParts& parts = address.parts();
  Verdict verdict;
  bool host_matched = false;
  if (parts.has_authority && !slots_.empty()) {
    const std::string& host = parts.host;
    if (host.empty() || parts.host_is_ip) {
      if (const HostRecord* record = FindHost(host, HostHash(host))) {
        host_matched = MatchHost(*record, true, address, verdict);
      }
    } else {
      // Every suffix that starts at a label: a.b.example.com, b.example.com,
      // example.com, com.
      uint64_t hash = kFnvOffset;
      for (size_t i = host.size(); i-- > 0;) {
        hash = HashStep(hash, host[i]);
        if (i == 0 || host[i - 1] == '.') {
          std::string_view suffix = std::string_view(host).substr(i);
          if (const HostRecord* record = FindHost(suffix, FinishHash(hash))) {
            host_matched |= MatchHost(*record, i == 0, address, verdict);
          }
        }
      }
    }
  }
  // Any entry that names the host outranks every keyword and "*" entry, so
  // those are only looked at when no host entry matched.
  if (!host_matched) {
    for (const Rule& rule : wildcard_rules_) {
      if (RuleMatches(rule, true, address)) {
        verdict.Add(rule.exception, rule.rank);
      }
    }
    ScanKeywords(parts, verdict);
    if (lone_star_block_) verdict.Add(false, 0);
    if (lone_star_exception_) verdict.Add(true, 0);
  }
  return verdict.block > verdict.exception;
}

ReferenceBlockList::ReferenceBlockList() = default;

ReferenceBlockList::ReferenceBlockList(std::unique_ptr<const Compiled> compiled)
    : compiled_(std::move(compiled)) {}

ReferenceBlockList::ReferenceBlockList(const std::vector<std::string>& lines) {
  try {
    auto compiled = std::make_unique<Compiled>();
    for (const std::string& line : lines) compiled->AddLine(line);
    compiled->Finish();
    compiled_ = std::move(compiled);
  } catch (const std::exception&) {
    block_everything_ = true;
  }
}

ReferenceBlockList::ReferenceBlockList(ReferenceBlockList&& other) noexcept =
    default;
ReferenceBlockList& ReferenceBlockList::operator=(
    ReferenceBlockList&& other) noexcept = default;
ReferenceBlockList::~ReferenceBlockList() = default;

ReferenceBlockList ReferenceBlockList::FromFile(const std::string& path) {
  try {
    auto compiled = std::make_unique<Compiled>();
    // Line by line rather than ReadAllLines: a million-line list then never
    // exists as a million strings at once.
    TextLineFile file(path, TextLineFile::Mode::kRead);
    while (!file.AtEnd()) compiled->AddLine(file.ReadLine());
    compiled->Finish();
    return ReferenceBlockList(std::move(compiled));
  } catch (const std::exception&) {
    ReferenceBlockList list;
    list.block_everything_ = true;
    return list;
  }
}

bool ReferenceBlockList::IsBlocked(std::string_view address) const noexcept {
  if (block_everything_) return true;
  if (!compiled_) return false;
  try {
    return compiled_->IsBlocked(address);
  } catch (const std::exception&) {
    // Only running out of memory gets here; refusing one page is the safe
    // side of that.
    return true;
  }
}

}  // namespace pipkin::reference
