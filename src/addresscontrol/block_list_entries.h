#ifndef PIPKIN_ADDRESSCONTROL_BLOCK_LIST_ENTRIES_H_
#define PIPKIN_ADDRESSCONTROL_BLOCK_LIST_ENTRIES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/text_encoding.h"

// How the lines of a block list are read, and the few rules that the
// compiler and the matcher of the compiled list must share (ranks, hashes,
// query tokens, case folding). See BlockList for what the lines mean.
namespace pipkin::blocklist {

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
int64_t Rank(bool exact, size_t host_length, size_t path_length,
             size_t query_conditions);
int64_t KeywordRank(size_t length);

// The hash of a host, computed from its last character to its first, so
// that one pass over an address's host yields the hash of every suffix.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

inline uint64_t HashStep(uint64_t hash, char c) {
  return (hash ^ static_cast<uint8_t>(c)) * kFnvPrime;
}

inline uint64_t FinishHash(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash;
}

uint64_t HostHash(std::string_view host);
// Of a text read forwards (schemes, query keys and values); `seed` chains
// a value's hash to its key's.
uint64_t TextHash(std::string_view text, uint64_t seed = kFnvOffset);

using ::pipkin::IsAscii;
// Case folding for keyword search. Non-ASCII text is folded the Unicode way
// and composed, so that "VIDÉO" typed by a parent finds "vidéo" in an
// address; bytes that are not UTF-8 are folded as ASCII only.
std::string FoldCase(std::string_view text);

struct QueryToken {
  std::string key;
  std::string value;
  bool has_value = false;
};

std::vector<QueryToken> SplitQuery(std::string_view query);

// One query condition of an entry: "key=value" needs that pair, "key=val*"
// a value beginning with "val", a bare "key" the key with any value. The
// kinds are in the order the compiled list sorts them.
enum class ConditionKind : uint8_t { kAnyValue = 0, kValue = 1, kPrefix = 2 };

struct QueryCondition {
  std::string key;
  std::string value;
  ConditionKind kind = ConditionKind::kValue;
};

// Whether the condition accepts the token `token_key`, with
// `token_value` when `token_has_value`.
// Inline: a check may ask it of tens of thousands of conditions.
inline bool ConditionAccepts(ConditionKind kind, std::string_view key,
                             std::string_view value, std::string_view token_key,
                             std::string_view token_value,
                             bool token_has_value) {
  if (token_key != key) return false;
  switch (kind) {
    case ConditionKind::kAnyValue:
      return true;
    case ConditionKind::kPrefix:
      return token_value.starts_with(value);
    case ConditionKind::kValue:
      break;
  }
  return token_has_value && token_value == value;
}

// An entry with more than a host: a scheme (empty: the schemes an entry
// without one stands for), a port (0: any), a path prefix, query
// conditions or a glob.
struct PatternRule {
  bool exception = false;
  bool exact = false;
  std::string scheme;
  int port = 0;
  std::string path;
  std::vector<QueryCondition> query;
  // What follows `path` in an adblock line with wildcards, matched by
  // GlobMatches against the rest of the address. Empty: `path` is a plain
  // prefix. Never with `query`.
  std::string glob;
  int64_t rank = 0;
};

// Whether `text`, the rest of an address's normal path after the entry's
// path and then, when the address has a query, "?" and its query, begins
// as `glob` says: "*" stands for any run of characters, "^" for one
// character that is none of the letters, digits, "_", "-", "." and "%", or
// for the end, and a "|" at the very end for the end. Any other byte
// stands for itself.
bool GlobMatches(std::string_view glob, std::string_view text);

// The characters of a glob that count towards a rule's path length, as
// the characters of a path do: all but "*" and "|".
size_t GlobLength(std::string_view glob);

// What a line was read as, for a parent's summary of the list.
enum class LineKind { kEmpty, kLeftOut, kHost, kPattern, kKeyword };

struct LineReading {
  LineKind kind = LineKind::kEmpty;
  bool exception = false;
};

// Where the entries of a list go as its lines are read.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // `host` canonical; `exact`: that host only, not its subdomains.
  virtual void AddPlainHost(std::string_view host, bool exact,
                            bool exception) = 0;
  // `host` canonical, or empty for the addresses of a scheme that have no
  // host.
  virtual void AddRule(std::string_view host, PatternRule& rule) = 0;
  // The host "*" with a scheme, a port, a path or a query.
  virtual void AddWildcardRule(PatternRule& rule) = 0;
  // A lone "*": every address.
  virtual void AddLoneStar(bool exception) = 0;
  // `folded` as FoldCase gave it; ranked by KeywordRank of its size.
  virtual void AddKeyword(std::string_view folded, bool exception) = 0;
};

LineReading ReadListLine(std::string_view line, EntrySink& sink);

// Every line of `text` whose end (CR, LF or CR LF) is in it, each read as
// ReadListLine reads it, a line that is no UTF-8 decoded as a file's text
// is. The plain host lines that make nearly all of a large list are told
// apart as their end is looked for, in one pass over their bytes. Returns
// where the first line that does not end in `text` begins; `ended_in_cr`
// says that the last line read ended with the last byte, a CR, whose LF
// may begin the text that follows.
size_t ReadListLines(std::string_view text, EntrySink& sink, bool& ended_in_cr);

// Whether `text` is the address a hosts-file line begins with: IPv4 in
// dotted form, or IPv6 with or without a zone ("fe80::1%lo0").
bool IsHostsFileAddress(std::string_view text);

}  // namespace pipkin::blocklist

#endif  // PIPKIN_ADDRESSCONTROL_BLOCK_LIST_ENTRIES_H_
