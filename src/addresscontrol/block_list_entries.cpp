#include "addresscontrol/block_list_entries.h"

#include <arpa/inet.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <glib.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "addresscontrol/canonical_address.h"
#include "base/glib_memory.h"

namespace pipkin::blocklist {
namespace {

constexpr int64_t kNotLoneStar = int64_t{1} << 62;
constexpr int64_t kExactHost = int64_t{1} << 61;
constexpr int kHostLengthShift = 40;
constexpr int64_t kKeyword = int64_t{1} << 39;
constexpr int kLengthShift = 16;
constexpr int64_t kMaxLength = (int64_t{1} << 23) - 1;
constexpr int64_t kMaxQueryConditions = (int64_t{1} << 16) - 1;

bool IsValidUtf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()),
                         nullptr) &&
         text.find('\0') == std::string_view::npos;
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

// What "^" stands for in an adblock line: a character that is no part of
// a name or a number, as "/", ":", "?", "&" and "=" are.
bool IsSeparator(unsigned char c) {
  return c < 0x80 && !g_ascii_isalnum(static_cast<char>(c)) && c != '_' &&
         c != '-' && c != '.' && c != '%';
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

// A host name in lower case that CanonicalizeHost would keep as it is: the
// bulk of every pasted list, read without the general parse.
bool IsPlainHostName(std::string_view host, bool& dotted) {
  if (host.empty() || host.size() > 253 || host.front() == '.' ||
      host.back() == '.') {
    return false;
  }
  size_t label = 0;
  size_t last_label_start = 0;
  dotted = false;
  for (size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      dotted = true;
      last_label_start = i + 1;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  // A last label that begins with a letter is never read as a number.
  char first = host[last_label_start];
  return first >= 'a' && first <= 'z';
}

// The three shapes of nearly every line of a large list: "example.com",
// "0.0.0.0 example.com" and "||example.com^". False sends the line to the
// general parse, which reads these the same way.
bool ReadPlainHostLine(std::string_view line, EntrySink& sink) {
  if (line.empty()) return false;
  bool dotted = false;
  if (line.front() == '|') {
    if (line.size() < 4 || line[1] != '|' || line.back() != '^') return false;
    std::string_view host = line.substr(2, line.size() - 3);
    if (!IsPlainHostName(host, dotted)) return false;
    sink.AddPlainHost(host, /*exact=*/false, /*exception=*/false);
    return true;
  }
  if (line.starts_with("0.0.0.0 ") || line.starts_with("127.0.0.1 ")) {
    std::string_view host = line.substr(line.find(' ') + 1);
    if (!IsPlainHostName(host, dotted)) return false;
    sink.AddPlainHost(host, /*exact=*/false, /*exception=*/false);
    return true;
  }
  if (line.size() > 257 || !IsPlainHostName(line, dotted) || !dotted) {
    return false;
  }
  std::string_view host = line;
  if (host.starts_with("www.") && host.find('.', 4) != std::string_view::npos) {
    host.remove_prefix(4);
  }
  sink.AddPlainHost(host, /*exact=*/false, /*exception=*/false);
  return true;
}

LineKind ReadHostsFileLine(std::string_view entry, bool exception,
                           EntrySink& sink, bool& consumed) {
  consumed = false;
  size_t space = 0;
  while (space < entry.size() && !IsAsciiSpace(entry[space])) ++space;
  if (space == entry.size() || !IsHostsFileAddress(entry.substr(0, space))) {
    return LineKind::kLeftOut;
  }
  consumed = true;
  std::string_view hosts = entry.substr(space);
  hosts = hosts.substr(0, hosts.find('#'));
  std::string canonical;
  bool any = false;
  size_t i = 0;
  while (i < hosts.size()) {
    while (i < hosts.size() && IsAsciiSpace(hosts[i])) ++i;
    size_t end = i;
    while (end < hosts.size() && !IsAsciiSpace(hosts[end])) ++end;
    if (end > i && CanonicalizeHost(hosts.substr(i, end - i), canonical)) {
      sink.AddPlainHost(canonical, /*exact=*/false, exception);
      any = true;
    }
    i = end;
  }
  return any ? LineKind::kHost : LineKind::kLeftOut;
}

// kEmpty: the text is no address pattern. With a glob, `text` ends with
// the glob's literal path prefix.
LineKind ReadPattern(std::string_view text, bool exception, bool drop_www,
                     EntrySink& sink, std::string glob = {});

// The glob of what follows an adblock line's path prefix, from its first
// "*", "^", "|" or "?": each piece between two of "*^|" in the normal
// spelling of paths up to the first "?" and as it stands after it, runs of
// "*" as one, and the "*" and "*|" that end it, which ask for nothing,
// dropped. False when a "|" stands elsewhere than at the end, or the line
// has a fragment, which no request has.
bool AdblockGlob(std::string_view rest, std::string& glob) {
  if (rest.find('#') != std::string_view::npos) return false;
  size_t bar = rest.find('|');
  if (bar != std::string_view::npos && bar + 1 != rest.size()) return false;
  size_t query = rest.find('?');
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() &&
        std::string_view("*^|").find(rest[i]) == std::string_view::npos) {
      continue;
    }
    std::string_view piece = rest.substr(start, i - start);
    if (query < i) {
      // The part of the piece before "?" is path, the rest query.
      size_t cut = query < start ? 0 : query - start;
      glob += NormalizePathText(piece.substr(0, cut));
      glob.append(piece.substr(cut));
    } else {
      glob += NormalizePathText(piece);
    }
    if (i == rest.size()) break;
    if (!(rest[i] == '*' && glob.ends_with('*'))) glob.push_back(rest[i]);
    start = i + 1;
  }
  if (glob.ends_with("*|")) glob.resize(glob.size() - 2);
  while (glob.ends_with('*')) glob.pop_back();
  return true;
}

// `||host^`, `||host/path`, and with wildcards or a query `||host/*/ads/`,
// `||host^*/ads/` or `||host/ads?id=`: the host, then what the rest of the
// address must begin with.
LineKind ReadAdblockLine(std::string_view entry, bool exception,
                         EntrySink& sink) {
  std::string_view body = entry.substr(2);
  body = body.substr(0, body.find('$'));
  size_t host_end = body.find_first_of("/^|?");
  std::string_view host = body.substr(0, host_end);
  // A wildcard inside the host has no equivalent here; reading the host up
  // to it would block some unrelated, shorter host.
  if (host.empty() || host.find('*') != std::string_view::npos) {
    return LineKind::kLeftOut;
  }
  std::string_view rest =
      host_end == std::string_view::npos ? "" : body.substr(host_end);
  // A "^" right after the host always matches: the host ends there.
  if (rest == "^") rest = "";
  // Without wildcards or a query the path is a prefix, as in a plain entry.
  // A query is text that follows the path, "||host/?" a page with a query
  // rather than every page.
  if (rest.find_first_of("*^|?") == std::string_view::npos) {
    return ReadPattern(std::string(host).append(rest), exception,
                       /*drop_www=*/false, sink);
  }
  size_t prefix_end = rest.find_first_of("*^|?");
  std::string glob;
  if (!AdblockGlob(rest.substr(prefix_end), glob)) return LineKind::kLeftOut;
  std::string pattern(host);
  pattern.append(rest.substr(0, prefix_end));
  return ReadPattern(pattern, exception, /*drop_www=*/false, sink,
                     std::move(glob));
}

LineKind ReadPattern(std::string_view text, bool exception, bool drop_www,
                     EntrySink& sink, std::string glob) {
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
    if (byte <= 0x20 || byte == 0x7F || c == '@' || c == '\\')
      return LineKind::kEmpty;
  }
  std::string_view host = authority;
  int port = 0;
  size_t colon = authority.find(':');
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return LineKind::kEmpty;
    host = authority.substr(0, close + 1);
    colon = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
    if (colon != std::string_view::npos && authority[colon] != ':') {
      return LineKind::kEmpty;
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
      if (port < 0) return LineKind::kEmpty;
    }
  }

  size_t query_start = after.find('?');
  std::string_view raw_path = after.substr(0, query_start);
  std::string_view raw_query = query_start == std::string_view::npos
                                   ? std::string_view()
                                   : after.substr(query_start + 1);
  bool special = scheme.empty() || IsSpecialScheme(scheme);
  std::string path = raw_path.empty() ? std::string()
                     : glob.empty()   ? NormalizePath(raw_path, special)
                                      : NormalizePathText(raw_path);
  std::vector<QueryCondition> query;
  for (QueryToken& token : SplitQuery(raw_query)) {
    QueryCondition condition;
    condition.key = std::move(token.key);
    condition.kind =
        token.has_value ? ConditionKind::kValue : ConditionKind::kAnyValue;
    if (token.value.ends_with('*')) {
      token.value.pop_back();
      condition.kind = ConditionKind::kPrefix;
    }
    condition.value = std::move(token.value);
    query.push_back(std::move(condition));
  }

  PatternRule rule;
  rule.exception = exception;
  rule.port = port;
  rule.path = std::move(path);
  rule.query = std::move(query);
  rule.scheme = std::move(scheme);
  rule.glob = std::move(glob);
  size_t path_length = rule.path.size() + GlobLength(rule.glob);
  bool host_only = rule.scheme.empty() && port == 0 && rule.path.empty() &&
                   rule.query.empty() && rule.glob.empty();

  if (host == "*") {
    if (exact) return LineKind::kEmpty;
    if (host_only) {
      sink.AddLoneStar(exception);
      return LineKind::kPattern;
    }
    rule.rank = Rank(false, 0, path_length, rule.query.size());
    sink.AddWildcardRule(rule);
    return LineKind::kPattern;
  }
  std::string canonical;
  if (host.empty()) {
    // "file:///home/": the addresses of that scheme that have no host.
    if (rule.scheme.empty() || exact) return LineKind::kEmpty;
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
      return LineKind::kEmpty;
    }
  }
  rule.exact = exact || canonical.empty();
  if (host_only && !canonical.empty()) {
    sink.AddPlainHost(canonical, exact, exception);
    return LineKind::kHost;
  }
  rule.rank =
      Rank(rule.exact, canonical.size(), path_length, rule.query.size());
  sink.AddRule(canonical, rule);
  return LineKind::kPattern;
}

LineKind AddKeyword(std::string_view text, bool exception, EntrySink& sink) {
  // A keyword line may be megabytes long: one already folded is not copied.
  bool folded_already =
      IsAscii(text) && std::none_of(text.begin(), text.end(), [](char c) {
        return c >= 'A' && c <= 'Z';
      });
  if (folded_already) {
    sink.AddKeyword(text, exception);
  } else {
    sink.AddKeyword(FoldCase(text), exception);
  }
  return LineKind::kKeyword;
}

LineKind ReadEntry(std::string_view entry, bool exception, EntrySink& sink) {
  if (IsKeywordText(entry)) return AddKeyword(entry, exception, sink);
  if (entry.starts_with("||")) {
    // An adblock line that cannot be read as it means is left out: read as
    // a keyword, it would say it blocks what it does not.
    LineKind kind = ReadAdblockLine(entry, exception, sink);
    return kind != LineKind::kEmpty ? kind : LineKind::kLeftOut;
  }
  bool consumed = false;
  LineKind kind = ReadHostsFileLine(entry, exception, sink, consumed);
  if (consumed) return kind;
  kind = ReadPattern(entry, exception, /*drop_www=*/true, sink);
  return kind != LineKind::kEmpty ? kind : AddKeyword(entry, exception, sink);
}

}  // namespace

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

uint64_t HostHash(std::string_view host) {
  uint64_t hash = kFnvOffset;
  for (size_t i = host.size(); i-- > 0;) hash = HashStep(hash, host[i]);
  return FinishHash(hash);
}

uint64_t TextHash(std::string_view text, uint64_t seed) {
  uint64_t hash = seed;
  for (char c : text) hash = HashStep(hash, c);
  return FinishHash(hash ^ text.size());
}

std::string FoldCase(std::string_view text) {
  if (IsAscii(text) || !IsValidUtf8(text)) return AsciiLowered(text);
  GCharPtr folded(
      g_utf8_casefold(text.data(), static_cast<gssize>(text.size())));
  GCharPtr composed(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFC));
  return composed ? composed.get() : folded.get();
}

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

namespace {

// Whether `piece`, a part of a glob with no "*" or "|" in it, matches
// `text` from `at` on; where the match ends goes to `end`. A "^" beyond
// the end of `text` matches there.
bool PieceMatchesAt(std::string_view piece, std::string_view text, size_t at,
                    size_t& end) {
  for (size_t i = 0; i < piece.size(); ++i) {
    if (at + i == text.size()) {
      // Only separators match the end, and they match nothing more.
      if (piece.find_first_not_of('^', i) != std::string_view::npos) {
        return false;
      }
      end = text.size();
      return true;
    }
    auto c = static_cast<unsigned char>(text[at + i]);
    if (piece[i] == '^' ? !IsSeparator(c) : text[at + i] != piece[i]) {
      return false;
    }
  }
  end = at + piece.size();
  return true;
}

}  // namespace

bool GlobMatches(std::string_view glob, std::string_view text) {
  bool to_end = glob.ends_with('|');
  if (to_end) glob.remove_suffix(1);
  size_t at = 0;
  bool first = true;
  for (;;) {
    size_t star = glob.find('*');
    bool last = star == std::string_view::npos;
    std::string_view piece = glob.substr(0, star);
    size_t end = 0;
    if (first) {
      // The first piece is anchored where the entry's path ends.
      if (!PieceMatchesAt(piece, text, 0, end)) return false;
    } else if (last && to_end) {
      // The last piece anchored at the end: it ends there or not at all.
      size_t from =
          text.size() >= piece.size() ? text.size() - piece.size() : 0;
      bool found = false;
      for (size_t start = std::max(from, at); start <= text.size(); ++start) {
        if (PieceMatchesAt(piece, text, start, end) && end == text.size()) {
          found = true;
          break;
        }
      }
      return found;
    } else {
      // Each piece where it first fits after the one before: it then ends
      // as early as it can, which leaves the most for the pieces after it.
      bool found = false;
      for (size_t start = at; start <= text.size(); ++start) {
        if (piece.find('^') == std::string_view::npos) {
          start = text.find(piece, start);
          if (start == std::string_view::npos) break;
        }
        if (PieceMatchesAt(piece, text, start, end)) {
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    at = end;
    first = false;
    if (last) return !to_end || at == text.size();
    glob.remove_prefix(star + 1);
  }
}

size_t GlobLength(std::string_view glob) {
  return glob.size() - static_cast<size_t>(std::count_if(
                           glob.begin(), glob.end(),
                           [](char c) { return c == '*' || c == '|'; }));
}

bool IsHostsFileAddress(std::string_view text) {
  std::string address(text.substr(0, text.find('%')));
  if (address.size() > INET6_ADDRSTRLEN) return false;
  unsigned char bytes[sizeof(in6_addr)];
  if (address.size() == text.size()) {
    return inet_pton(AF_INET, address.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, address.c_str(), bytes) == 1;
  }
  // "fe80::1%lo0": a link-local address on the interface "lo0".
  return address.size() + 1 < text.size() &&
         inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

namespace {

// What each byte is to a plain host line: a byte of a label, a dot, a
// line's end, or anything else.
enum : uint8_t { kOtherByte = 0, kLabelByte, kDotByte, kLineEndByte };

constexpr std::array<uint8_t, 256> kLineBytes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kLabelByte;
  for (int c = '0'; c <= '9'; ++c) table[c] = kLabelByte;
  table['-'] = table['_'] = kLabelByte;
  table['.'] = kDotByte;
  table['\r'] = table['\n'] = kLineEndByte;
  return table;
}();

uint8_t LineByte(char c) { return kLineBytes[static_cast<uint8_t>(c)]; }

// The bytes of a host name from `from` on: letters, digits, "-", "_" and
// dots.
struct HostRun {
  size_t end;         // the first byte that is none of them
  size_t last_label;  // where the last label begins
  bool empty_label;   // a label is empty: two dots meet, or one ends it
};

// A byte at a time, with no branch but the one that ends the run: label
// lengths vary too much to be guessed. A label of more than 63 bytes, only
// possible in a longer host, is looked for after.
HostRun ScanHostRunByBytes(const char* data, size_t from, size_t size) {
  size_t i = from;
  size_t last_dot = from - 1;  // unsigned: wraps for "no dot yet"
  bool empty_label = false;
  bool after_dot = true;  // the first label must not be empty either
  for (; i < size; ++i) {
    uint8_t kind = LineByte(data[i]);
    if (kind > kDotByte || kind == kOtherByte) break;
    bool dot = kind == kDotByte;
    empty_label |= dot & after_dot;
    after_dot = dot;
    last_dot = dot ? i : last_dot;
  }
  return HostRun{i, last_dot + 1, empty_label || after_dot};
}

#if defined(__SSE2__)
// Sixteen bytes at a time while 64 are there to be read: a host line is
// then one or two loads and a few masks.
HostRun ScanHostRun(const char* data, size_t from, size_t size) {
  if (size - from < 64) return ScanHostRunByBytes(data, from, size);
  uint64_t dots = 0;
  size_t length = 64;
  for (size_t chunk = 0; chunk < 64; chunk += 16) {
    __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + chunk));
    auto in_range = [&](char low, char high) {
      return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(low - 1)),
                           _mm_cmplt_epi8(bytes, _mm_set1_epi8(high + 1)));
    };
    __m128i dot = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
    __m128i name = _mm_or_si128(
        _mm_or_si128(in_range('a', 'z'), in_range('0', '9')),
        _mm_or_si128(
            _mm_or_si128(dot, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))),
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'))));
    auto name_bits = static_cast<uint32_t>(_mm_movemask_epi8(name));
    dots |= static_cast<uint64_t>(_mm_movemask_epi8(dot)) << chunk;
    if (name_bits != 0xFFFF) {
      length = chunk + static_cast<size_t>(__builtin_ctz(~name_bits));
      break;
    }
  }
  if (length == 64) return ScanHostRunByBytes(data, from, size);
  dots &= (uint64_t{1} << length) - 1;
  bool empty_label = length == 0 || (dots & 1) != 0 ||
                     (dots >> (length - 1)) != 0 || (dots & (dots >> 1)) != 0;
  size_t last_label =
      dots == 0 ? from : from + 64 - static_cast<size_t>(__builtin_clzll(dots));
  return HostRun{from + length, last_label, empty_label};
}
#else
HostRun ScanHostRun(const char* data, size_t from, size_t size) {
  return ScanHostRunByBytes(data, from, size);
}
#endif

// The first CR or LF from `from` on, or `size`.
size_t FindLineEnd(const char* data, size_t from, size_t size) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    auto ends = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
    if (ends != 0) return i + static_cast<size_t>(__builtin_ctz(ends));
  }
#endif
  while (i < size && LineByte(data[i]) != kLineEndByte) ++i;
  return i;
}

// The bytes a path or query of a plain pattern line may hold: those that
// NormalizePath keeps as they are and that no other reading of a line
// looks at (no blanks, "#", "$", "*", "^", "|", ":", "@", "%", "\\"); the
// few that split a path or a query told apart.
enum : uint8_t {
  kNoPatternByte = 0,
  kTextByte,
  kSlashByte,
  kDotPatternByte,
  kQueryByte,
  kAmpersandByte,
  kEqualsByte,
};

constexpr std::array<uint8_t, 256> kPlainPatternBytes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kTextByte;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kTextByte;
  for (int c = '0'; c <= '9'; ++c) table[c] = kTextByte;
  for (char c : std::string_view("-_~+,;!()'")) {
    table[static_cast<uint8_t>(c)] = kTextByte;
  }
  table['/'] = kSlashByte;
  table['.'] = kDotPatternByte;
  table['?'] = kQueryByte;
  table['&'] = kAmpersandByte;
  table['='] = kEqualsByte;
  return table;
}();

uint8_t PatternByte(char c) {
  return kPlainPatternBytes[static_cast<uint8_t>(c)];
}

// "host/path", "host/path?key=value&key" and the same after "@@", with a
// plain lower-case host and nothing in path or query that any step of the
// general parse would change: the lines of long lists of pages and videos.
// Read into `rule`, whose texts and conditions keep their room from line
// to line. `plain_host_size`, when not 0, is the size of the plain host
// the line is known to begin with, a "/" after it. False sends the line to
// the general parse, which reads these lines the same way.
bool ReadPlainPatternLine(std::string_view line, size_t plain_host_size,
                          PatternRule& rule, EntrySink& sink) {
  bool exception = false;
  std::string_view host = line.substr(0, plain_host_size);
  if (plain_host_size == 0) {
    exception = line.starts_with("@@");
    if (exception) line.remove_prefix(2);
    host = line.substr(0, line.find('/'));
    bool dotted = false;
    if (host.size() == line.size() || !IsPlainHostName(host, dotted)) {
      return false;
    }
  }
  std::string_view rest = line.substr(host.size());
  // Runs of "/" and dot segments are respelt by NormalizePath; "/." is left
  // to it whole, "/.well-known" too.
  size_t at = 0;
  for (; at < rest.size(); ++at) {
    uint8_t kind = PatternByte(rest[at]);
    if (kind == kQueryByte) break;
    if (kind != kSlashByte && kind != kNoPatternByte) continue;
    if (kind != kSlashByte) return false;
    if (at + 1 < rest.size() && (rest[at + 1] == '/' || rest[at + 1] == '.')) {
      return false;
    }
  }
  // Not on "www.com", which would become every .com site; what is left is
  // a plain host still, its last label untouched.
  if (host.starts_with("www.") && host.find('.', 4) != std::string_view::npos) {
    host.remove_prefix(4);
  }
  rule.path.assign(rest.substr(0, at));
  // The query's conditions as SplitQuery reads them, its bytes checked on
  // the way: empty ones dropped, the key up to the first "=".
  size_t conditions = 0;
  size_t token = at + 1;
  size_t equals = std::string_view::npos;
  for (size_t i = token; i <= rest.size(); ++i) {
    uint8_t kind =
        i < rest.size() ? PatternByte(rest[i]) : uint8_t{kAmpersandByte};
    if (kind == kNoPatternByte) return false;
    if (kind < kAmpersandByte) continue;
    if (kind == kEqualsByte) {
      if (equals == std::string_view::npos) equals = i;
      continue;
    }
    if (i > token) {
      if (conditions == rule.query.size()) rule.query.emplace_back();
      QueryCondition& condition = rule.query[conditions++];
      if (equals == std::string_view::npos) {
        condition.key.assign(rest.substr(token, i - token));
        condition.value.clear();
        condition.kind = ConditionKind::kAnyValue;
      } else {
        condition.key.assign(rest.substr(token, equals - token));
        condition.value.assign(rest.substr(equals + 1, i - equals - 1));
        condition.kind = ConditionKind::kValue;
      }
    }
    token = i + 1;
    equals = std::string_view::npos;
  }
  rule.exception = exception;
  rule.exact = false;
  rule.scheme.clear();
  rule.port = 0;
  rule.glob.clear();
  rule.query.resize(conditions);
  rule.rank = Rank(false, host.size(), rule.path.size(), conditions);
  sink.AddRule(host, rule);
  return true;
}

// The lines ReadPlainHostLine takes: "example.com", "0.0.0.0 example.com",
// "127.0.0.1 example.com" and "||example.com^".
enum class HostForm { kBare, kHostsFile, kAdblock };

}  // namespace

size_t ReadListLines(std::string_view text, EntrySink& sink,
                     bool& ended_in_cr) {
  const char* data = text.data();
  const size_t size = text.size();
  size_t start = 0;
  ended_in_cr = false;
  PatternRule rule;
  while (start < size) {
    HostForm form = HostForm::kBare;
    size_t host_begin = start;
    size_t left = size - start;
    if (data[start] == '|') {
      if (left >= 2 && data[start + 1] == '|') {
        form = HostForm::kAdblock;
        host_begin += 2;
      }
    } else if (left >= 8 && std::memcmp(data + start, "0.0.0.0 ", 8) == 0) {
      form = HostForm::kHostsFile;
      host_begin += 8;
    } else if (left >= 10 && std::memcmp(data + start, "127.0.0.1 ", 10) == 0) {
      form = HostForm::kHostsFile;
      host_begin += 10;
    }
    HostRun run = ScanHostRun(data, host_begin, size);
    size_t i = run.end;
    uint8_t kind = i < size ? LineByte(data[i]) : uint8_t{kOtherByte};
    bool empty_label = run.empty_label;
    size_t last_label = run.last_label;
    size_t host_end = i;
    bool plain = true;
    if (form == HostForm::kAdblock) {
      // "||example.com^" and nothing after the "^".
      plain = i < size && data[i] == '^';
      if (plain && ++i < size) kind = LineByte(data[i]);
    }
    if (i == size) break;  // the line ends in the text that follows
    size_t end = i;
    if (kind != kLineEndByte) {
      plain = false;
      end = FindLineEnd(data, end, size);
      if (end == size) break;
    }
    std::string_view host(data + host_begin, host_end - host_begin);
    bool plain_host = !empty_label && host.size() <= 253 &&
                      data[last_label] >= 'a' && data[last_label] <= 'z';
    if (plain_host && host.size() > 63) {
      bool dotted = false;
      plain_host = IsPlainHostName(host, dotted);
    }
    plain = plain && plain_host;
    if (plain && form == HostForm::kBare) {
      bool dotted = last_label != host_begin;
      plain = dotted && end - start <= 257;
      if (plain && host.starts_with("www.") &&
          host.find('.', 4) != std::string_view::npos) {
        host.remove_prefix(4);
      }
    }
    if (plain) {
      sink.AddPlainHost(host, /*exact=*/false, /*exception=*/false);
    } else if (end != start) {
      std::string_view line(data + start, end - start);
      // A host the scan above found plain, then a path.
      size_t plain_host_size = form == HostForm::kBare && plain_host &&
                                       host_end < end && data[host_end] == '/'
                                   ? host.size()
                                   : 0;
      if (ReadPlainPatternLine(line, plain_host_size, rule, sink)) {
        // Read without the copies of the general parse.
      } else if (IsAscii(line) || IsUtf8(line)) {
        ReadListLine(line, sink);
      } else {
        ReadListLine(DecodeFileText(line), sink);
      }
    }
    start = end + 1;
    if (data[end] == '\r') {
      if (start == size) {
        ended_in_cr = true;
      } else if (data[start] == '\n') {
        ++start;
      }
    }
  }
  return start;
}

LineReading ReadListLine(std::string_view line, EntrySink& sink) {
  LineReading reading;
  if (ReadPlainHostLine(line, sink)) {
    reading.kind = LineKind::kHost;
    return reading;
  }
  std::string_view entry = TrimEntry(line);
  if (entry.empty()) return reading;
  reading.kind = LineKind::kLeftOut;
  // Pasted hosts files and adblock lists are full of comment lines; read as
  // keywords they would block every address that holds a "#" or a "!".
  if (entry.front() == '#' || entry.front() == '!') return reading;
  if (IsCosmeticLine(entry)) return reading;
  if (entry.starts_with("@@")) {
    reading.exception = true;
    entry = TrimEntry(entry.substr(2));
    if (entry.empty()) return reading;
  }
  // Adblock lines meant for images, scripts, frames or some sites only are
  // not about the pages checked here: read as plain entries, a block line
  // would refuse whole sites and an exception let them through.
  switch (TakeOptions(entry)) {
    case PageOptions::kNone:
      break;
    case PageOptions::kPages:
      entry = TrimEntry(entry);
      if (entry.empty()) return reading;
      break;
    case PageOptions::kNotPages:
      return reading;
  }
  reading.kind = ReadEntry(entry, reading.exception, sink);
  return reading;
}

}  // namespace pipkin::blocklist
