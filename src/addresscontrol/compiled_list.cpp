#include "addresscontrol/compiled_list.h"

#include <glib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/canonical_address.h"
#include "base/glib_memory.h"

namespace pipkin::blocklist {

static_assert(sizeof(Header) % 8 == 0);

// The answer so far, and what is left of the walks through the image.
// In an image the builder wrote, a check reads each path node, rule and
// condition at most once: the trees of two hosts share nothing, a walk
// down a tree meets each node once, and each rule belongs to one node.
// What an image asks for beyond that it cannot be given.
struct Verdict {
  int64_t block = -1;
  int64_t exception = -1;
  size_t nodes_left = 0;
  size_t plain_left = 0;
  size_t anchors_left = 0;
  size_t globs_left = 0;
  size_t conditions_left = 0;
  uint64_t steps = 0;
  // The image asked for more than its size allows: it is not one the
  // builder wrote, and the check blocks.
  bool damaged = false;

  void Add(bool is_exception, int64_t rank) {
    int64_t& best = is_exception ? exception : block;
    if (rank > best) best = rank;
  }
  // Takes `count` records from `left`; false when fewer are left.
  bool Spend(size_t& left, size_t count) {
    steps += count;
    if (count > left) {
      damaged = true;
      left = 0;
      return false;
    }
    left -= count;
    return true;
  }
};

namespace {

std::atomic<bool> query_counts{true};

// Whether two texts are the same; short ones, as query keys and values
// mostly are, compared here rather than by a call.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// How often `byte` is in `text`, sixteen bytes at a time.
size_t CountByte(std::string_view text, char byte) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Each match subtracts -1 from its byte's lane, at most 255 times before
  // the lanes are added up.
  const __m128i wanted = _mm_set1_epi8(byte);
  while (i + 16 <= text.size()) {
    __m128i lanes = _mm_setzero_si128();
    for (int round = 0; round < 255 && i + 16 <= text.size();
         ++round, i += 16) {
      __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, wanted));
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < text.size(); ++i) count += text[i] == byte;
  return count;
}

// Where the query part from `i` on ends: at the first "&", or "=" too when
// `key`, or at `size`. `escaped` is told whether a "%" comes before.
// Sixteen bytes at a time: a long query is mostly short parts, each found
// in a load or two.
size_t FindPartEnd(const char* text, size_t i, size_t size, bool key,
                   bool& escaped) {
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i equals = _mm_set1_epi8(key ? '=' : '&');
  const __m128i percent = _mm_set1_epi8('%');
  for (; i + 16 <= size; i += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    auto ends = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(chunk, amp), _mm_cmpeq_epi8(chunk, equals))));
    auto escapes = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, percent)));
    if (ends != 0) {
      auto at = static_cast<unsigned>(__builtin_ctz(ends));
      escaped |= (escapes & ((1u << at) - 1)) != 0;
      return i + at;
    }
    escaped |= escapes != 0;
  }
#endif
  for (; i < size; ++i) {
    char c = text[i];
    if (c == '&' || (key && c == '=')) return i;
    escaped |= c == '%';
  }
  return size;
}

}  // namespace

// The parts of the address being checked that only entries with a path or
// a query look at, worked out once and only when such an entry is reached.
class CheckedAddress {
 public:
  static constexpr uint32_t kNoToken = UINT32_MAX;

  // A query token: its key and value view the address's text, or a buffer
  // of their decoded forms when they hold escapes. Tokens of one key (or one
  // key and value) are chained, so that a check walks only those, however
  // many tokens share a key.
  struct Token {
    std::string_view key;
    std::string_view value;  // no data at all: the token has no "="
    uint64_t key_hash = 0;
    uint64_t pair_hash = 0;  // with a value only
    // The token before it of the same hash; kNoToken: the first of it.
    uint32_t next_of_key = kNoToken;
    uint32_t next_of_pair = kNoToken;

    bool has_value() const { return value.data() != nullptr; }
  };

  // The last token of each hash, how many have it, and for a key how many
  // values its tokens carry, open addressing. Slots are in hash order, as a
  // rule's conditions are, so that a rule's lookups move forwards through
  // them.
  class TokenIndex {
   public:
    // The key's tokens carry as many values as no exception can allow:
    // one has no value.
    static constexpr uint32_t kValueless = UINT32_MAX;

    struct Slot {
      uint64_t hash;
      uint32_t last;
      uint32_t count;
      // Of a key: the distinct values of its tokens, or kValueless. Of a
      // pair: the position of its key's slot.
      uint32_t values;
    };

    // At most two thirds full.
    void Reserve(size_t count) {
      slots_.assign(count + count / 2 + 1, Slot{0, kNoToken, 0, 0});
    }
    // Puts the token first among those of its hash; `before` is told the
    // token that was, or kNoToken. The slot stays where it is: the index
    // never grows.
    Slot& Add(uint64_t hash, uint32_t token, uint32_t& before) {
      Slot& slot = Find(hash);
      before = slot.last;
      slot.hash = hash;
      slot.last = token;
      ++slot.count;
      return slot;
    }
    uint32_t Add(uint64_t hash, uint32_t token) {
      uint32_t before;
      Add(hash, token, before);
      return before;
    }
    // The slot of the hash; a free one (no token, no count) when no token
    // has it.
    const Slot& Of(uint64_t hash) const {
      static constexpr Slot kNone{0, kNoToken, 0, 0};
      return slots_.empty() ? kNone : Find(hash);
    }
    uint32_t Last(uint64_t hash) const { return Of(hash).last; }
    uint32_t Count(uint64_t hash) const { return Of(hash).count; }
    size_t Position(const Slot& slot) const { return &slot - slots_.data(); }
    const Slot& At(size_t position) const { return slots_[position]; }
    size_t Capacity() const { return slots_.capacity() * sizeof(Slot); }
    void Prefetch(uint64_t hash) const {
      __builtin_prefetch(&slots_[SlotIndex(hash, slots_.size())]);
    }
    // The slots in use, in the table's order: that of their hashes, but
    // where a run of them meets a hash placed before it.
    template <typename Visit>
    void ForEach(Visit visit) const {
      for (const Slot& slot : slots_) {
        if (slot.last != kNoToken) visit(slot);
      }
    }

   private:
    template <typename Self>
    static auto& FindIn(Self& self, uint64_t hash) {
      size_t size = self.slots_.size();
      size_t i = SlotIndex(hash, size);
      while (self.slots_[i].last != kNoToken && self.slots_[i].hash != hash) {
        i = i + 1 == size ? 0 : i + 1;
      }
      return self.slots_[i];
    }
    Slot& Find(uint64_t hash) { return FindIn(*this, hash); }
    const Slot& Find(uint64_t hash) const { return FindIn(*this, hash); }

    std::vector<Slot> slots_;
  };

  // A hash the address's tokens have, of a key or of a pair, for a merge
  // with the sorted hashes of a node's anchors.
  struct TokenHash {
    uint64_t hash;
    // For the hash of a pair: how many distinct values the tokens of its
    // key carry (TokenIndex::kValueless when one carries none). 0 when
    // unknown: the hash is also a key's, or the address has hashes that
    // two texts share.
    uint32_t values;
  };

  struct Tokens {
    std::vector<Token> tokens;
    std::string decoded;  // reserved once: the views into it stay valid
    TokenIndex by_key;
    TokenIndex by_pair;  // tokens with a value
    // No two keys of the address share a key hash: the count of a key's
    // hash is the count of that key.
    bool keys_apart = true;
    // No two pairs of key and value share a pair hash either: a token found
    // by its hash is the only text of that hash, and the counts of the
    // indexes count texts.
    bool pairs_apart = true;

    bool apart() const {
      return keys_apart && pairs_apart &&
             query_counts.load(std::memory_order_relaxed);
    }

    // The hashes of the tokens' keys (0) and of their pairs (1), each once
    // and sorted: made the first time a node with anchors asks.
    using SortedTokenHashes = std::array<std::vector<TokenHash>, 2>;
    const SortedTokenHashes& SortedHashes() const {
      if (!sorted_hashes_made_) {
        MakeSortedHashes(sorted_hashes_);
        sorted_hashes_made_ = true;
      }
      return sorted_hashes_;
    }

    // Calls `visit` with each token of that key hash until it returns true.
    template <typename Visit>
    bool FindByKey(uint64_t hash, Visit visit) const {
      for (uint32_t t = by_key.Last(hash); t != kNoToken;
           t = tokens[t].next_of_key) {
        if (visit(t)) return true;
      }
      return false;
    }
    template <typename Visit>
    bool FindByPair(uint64_t hash, Visit visit) const {
      for (uint32_t t = by_pair.Last(hash); t != kNoToken;
           t = tokens[t].next_of_pair) {
        if (visit(t)) return true;
      }
      return false;
    }

    // The tokens of the key `key` (of hash `hash`), those without a value
    // first, then by value: what a condition accepts of them is one run,
    // found by halving. Sorted once a check, for keys given many times.
    std::span<const uint32_t> SortedByValue(uint64_t hash,
                                            std::string_view key) const {
      auto [it, added] = sorted_.try_emplace(hash);
      std::vector<uint32_t>& sorted = it->second;
      if (added) {
        FindByKey(hash, [&](uint32_t t) {
          sorted.push_back(t);
          return false;
        });
        std::sort(sorted.begin(), sorted.end(),
                  [&](uint32_t a, uint32_t b) { return Order(a) < Order(b); });
      }
      // Keys that share the hash, if any, lie apart.
      auto [begin, end] =
          std::equal_range(sorted.begin(), sorted.end(), key, KeyLess{this});
      return {sorted.data() + (begin - sorted.begin()),
              static_cast<size_t>(end - begin)};
    }
    std::tuple<std::string_view, bool, std::string_view> Order(
        uint32_t t) const {
      return {tokens[t].key, tokens[t].has_value(), tokens[t].value};
    }

    struct KeyLess {
      const Tokens* self;
      bool operator()(uint32_t t, std::string_view key) const {
        return self->tokens[t].key < key;
      }
      bool operator()(std::string_view key, uint32_t t) const {
        return key < self->tokens[t].key;
      }
    };
    // Empties them for another address, keeping their room.
    void Clear() {
      tokens.clear();
      decoded.clear();
      keys_apart = pairs_apart = true;
      sorted_.clear();
      sorted_hashes_made_ = false;
      for (std::vector<TokenHash>& hashes : sorted_hashes_) hashes.clear();
    }
    // The room they hold, about.
    size_t Capacity() const {
      return tokens.capacity() * sizeof(Token) + decoded.capacity() +
             by_key.Capacity() + by_pair.Capacity() +
             (sorted_hashes_[0].capacity() + sorted_hashes_[1].capacity()) *
                 sizeof(TokenHash);
    }

   private:
    void MakeSortedHashes(SortedTokenHashes& sorted) const;

    mutable std::unordered_map<uint64_t, std::vector<uint32_t>> sorted_;
    mutable bool sorted_hashes_made_ = false;
    mutable SortedTokenHashes sorted_hashes_;
  };

  explicit CheckedAddress(std::string_view address)
      : parts_(SplitAddress(address)),
        default_scheme_(IsSpecialScheme(parts_.scheme)) {}
  CheckedAddress(const CheckedAddress&) = delete;
  CheckedAddress& operator=(const CheckedAddress&) = delete;
  ~CheckedAddress() {
    if (tokens_ && !spare_tokens && tokens_->Capacity() <= kKeptTokenBytes) {
      spare_tokens = std::move(tokens_);
    }
  }

  const AddressParts& parts() const { return parts_; }
  bool default_scheme() const { return default_scheme_; }
  uint32_t scheme_id = 0;  // in the image's scheme table; 0: not there

  const std::string& path() {
    if (!path_) path_ = NormalizePath(parts_.raw_path(), default_scheme_);
    return *path_;
  }
  // What globs are matched against: the path, then "?" and the query when
  // the address has one.
  const std::string& path_and_query() {
    if (!path_and_query_) {
      std::string& text = path_and_query_.emplace(path());
      if (parts_.query_begin > parts_.path_begin + parts_.path_size) {
        text += '?';
        text.append(parts_.raw_query());
      }
    }
    return *path_and_query_;
  }
  const Tokens& tokens() {
    if (!tokens_) {
      if (spare_tokens) {
        tokens_ = std::move(spare_tokens);
        spare_tokens.reset();
        tokens_->Clear();
      } else {
        tokens_.emplace();
      }
      SplitTokens(*tokens_);
    }
    return *tokens_;
  }

 private:
  // As SplitQuery splits it, without a string for each token.
  void SplitTokens(Tokens& t) {
    std::string_view query = parts_.raw_query();
    const char* text = query.data();
    const size_t size = query.size();
    const char* readable = text + size;
    size_t most = CountByte(query, '&') + 1;
    t.tokens.reserve(most);
    t.by_key.Reserve(most);
    t.by_pair.Reserve(most);
    // One pass over the query that finds the tokens and hashes them; a part
    // with an escape is hashed once decoded.
    for (size_t i = 0; i <= size; ++i) {
      size_t start = i;
      bool escaped = false;
      i = FindPartEnd(text, i, size, true, escaped);
      bool has_value = i < size && text[i] == '=';
      if (!has_value && i == start) continue;
      // Written where it stays: a token built on the stack and copied is
      // read back whole before its fields are stored.
      Token& token = t.tokens.emplace_back();
      token.key = query.substr(start, i - start);
      if (escaped) token.key = Decoded(token.key, query, t);
      token.key_hash = QueryHash(token.key, 0, escaped ? nullptr : readable);
      if (has_value) {
        size_t value_start = ++i;
        escaped = false;
        i = FindPartEnd(text, i, size, false, escaped);
        token.value = query.substr(value_start, i - value_start);
        if (escaped) token.value = Decoded(token.value, query, t);
        token.pair_hash = QueryHash(token.value, token.key_hash,
                                    escaped ? nullptr : readable);
      }
    }
    // Then the indexes, each token's slots fetched some tokens ahead: in
    // a long query every slot is a cache miss.
    constexpr size_t kAhead = 8;
    for (size_t index = 0; index < t.tokens.size(); ++index) {
      if (index + kAhead < t.tokens.size()) {
        const Token& ahead = t.tokens[index + kAhead];
        t.by_key.Prefetch(ahead.key_hash);
        if (ahead.has_value()) t.by_pair.Prefetch(ahead.pair_hash);
      }
      Token& token = t.tokens[index];
      auto at = static_cast<uint32_t>(index);
      TokenIndex::Slot& key_slot =
          t.by_key.Add(token.key_hash, at, token.next_of_key);
      if (token.next_of_key != kNoToken &&
          !SameText(t.tokens[token.next_of_key].key, token.key)) {
        t.keys_apart = false;
      }
      if (token.has_value()) {
        TokenIndex::Slot& pair_slot =
            t.by_pair.Add(token.pair_hash, at, token.next_of_pair);
        pair_slot.values = static_cast<uint32_t>(t.by_key.Position(key_slot));
        if (token.next_of_pair == kNoToken) {
          if (key_slot.values != TokenIndex::kValueless) ++key_slot.values;
        } else {
          const Token& before = t.tokens[token.next_of_pair];
          if (!SameText(before.key, token.key) ||
              !SameText(before.value, token.value)) {
            t.pairs_apart = false;
          }
        }
      } else {
        key_slot.values = TokenIndex::kValueless;
      }
    }
  }

  // Room for the whole query is taken before the first part is decoded,
  // so that the views into it stay valid.
  static std::string_view Decoded(std::string_view text, std::string_view query,
                                  Tokens& t) {
    if (t.decoded.empty()) t.decoded.reserve(query.size());
    size_t begin = t.decoded.size();
    AppendPercentDecoded(text, t.decoded);
    return std::string_view(t.decoded).substr(begin);
  }

  AddressParts parts_;
  bool default_scheme_;
  std::optional<std::string> path_;
  std::optional<std::string> path_and_query_;
  std::optional<Tokens> tokens_;

  // The room of the last check's tokens on this thread, for the next one:
  // taken afresh, the pages of a long query's tables are each a fault,
  // which costs more than the check reads them. Kept up to a few
  // megabytes, the tables of a query of some 20,000 tokens.
  static constexpr size_t kKeptTokenBytes = size_t{4} << 20;
  static thread_local std::optional<Tokens> spare_tokens;
};

thread_local std::optional<CheckedAddress::Tokens> CheckedAddress::spare_tokens;

// An index places each hash by its top bits, so that its slots in order
// are nearly sorted: a run of slots that meets a hash placed before it, and
// the run that wraps round the end, are out of place, by little. Sorted by
// insertion, then, but by a sort of the whole should the moves be many.
void CheckedAddress::Tokens::MakeSortedHashes(SortedTokenHashes& sorted) const {
  bool apart = this->apart();
  by_key.ForEach([&](const TokenIndex::Slot& slot) {
    sorted[0].push_back(TokenHash{slot.hash, 0});
  });
  by_pair.ForEach([&](const TokenIndex::Slot& slot) {
    sorted[1].push_back(
        TokenHash{slot.hash, apart ? by_key.At(slot.values).values : 0});
  });
  for (std::vector<TokenHash>& hashes : sorted) {
    size_t moves = 0;
    const size_t most_moves = 8 * hashes.size() + 64;
    for (size_t i = 1; i < hashes.size() && moves <= most_moves; ++i) {
      TokenHash moved = hashes[i];
      size_t j = i;
      for (; j > 0 && hashes[j - 1].hash > moved.hash; --j, ++moves) {
        hashes[j] = hashes[j - 1];
      }
      hashes[j] = moved;
    }
    if (moves > most_moves) {
      std::sort(hashes.begin(), hashes.end(),
                [](const TokenHash& a, const TokenHash& b) {
                  return a.hash < b.hash;
                });
    }
  }
}

namespace {

// The first index in [begin, end) whose record is not below the key, for a
// sorted table read through `less(index)`.
template <typename Less>
size_t LowerBound(size_t begin, size_t end, Less less) {
  while (begin < end) {
    size_t middle = begin + (end - begin) / 2;
    if (less(middle)) {
      begin = middle + 1;
    } else {
      end = middle;
    }
  }
  return begin;
}

// As LowerBound, for an answer expected near `begin`: steps that double
// from there, then halving, so that the cost grows with the log of how far
// the answer lies. A merge of two sorted runs that steps through both this
// way costs the shorter run's length times the log of their ratio at most.
template <typename Less>
size_t Gallop(size_t begin, size_t end, Less less) {
  size_t step = 1;
  while (begin < end && less(begin)) {
    size_t next = begin + step;
    if (next >= end || !less(next)) {
      return LowerBound(begin + 1, std::min(next, end), less);
    }
    begin = next + 1;
    step *= 2;
  }
  return begin;
}

// Whether a rule of `rank` that matches can change the answer: rules that
// cannot are skipped whole, which matters when their conditions are many.
// Skipping one never hides that the host matched, as only an entry of the
// host gave the verdict its rank.
bool ChangesAnswer(bool exception, int64_t rank, const Verdict& verdict) {
  return exception ? rank > verdict.exception && rank >= verdict.block
                   : rank > std::max(verdict.block, verdict.exception);
}

// Clips [first, first + count) to a table of `size` records.
std::pair<size_t, size_t> Range(uint64_t first, uint64_t count, size_t size) {
  size_t begin = std::min<uint64_t>(first, size);
  size_t end = std::min<uint64_t>(first + count, size);
  return {begin, end};
}

}  // namespace

CompiledList::Blocks::Blocks(std::span<const std::byte> image,
                             const Header& header)
    : image_(image),
      body_start_(sizeof header),
      body_end_(header.block_sums.offset),
      count_(BlockCount(body_end_)),
      sound_(new std::atomic<uint64_t>[(count_ + 63) / 64]()) {}

bool CompiledList::Blocks::Check(uint64_t block) const {
  if (block >= count_) {
    damaged_.store(true, std::memory_order_relaxed);
    return false;
  }
  uint64_t begin = std::max(block << kBlockShift, body_start_);
  uint64_t end = std::min((block + 1) << kBlockShift, body_end_);
  uint64_t expected;
  std::memcpy(&expected, image_.data() + body_end_ + block * sizeof expected,
              sizeof expected);
  if (BlockSum(block, image_.subspan(begin, end - begin)) != expected) {
    damaged_.store(true, std::memory_order_relaxed);
    return false;
  }
  // Two threads that check the same block at once both find it sound.
  sound_[block >> 6].fetch_or(uint64_t{1} << (block & 63),
                              std::memory_order_relaxed);
  return true;
}

std::optional<CompiledList> CompiledList::Open(std::span<const std::byte> image,
                                               uint64_t checked_whole_up_to) {
  CompiledList list;
  Header& header = list.header_;
  if (image.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, image.data(), sizeof header);
  if (!HeaderFits(header, image.size()) ||
      HeaderChecksum(header, image.subspan(header.block_sums.offset)) !=
          header.checksum) {
    return std::nullopt;
  }

  list.image_ = image;
  list.blocks_ = std::make_unique<const Blocks>(image, header);
  if (image.size() <= checked_whole_up_to && !list.CheckEveryBlock()) {
    return std::nullopt;
  }
  list.host_slots_ = list.TableView<HostSlot>(kHostSlots);
  list.path_nodes_ = list.TableView<PathNode>(kPathNodes);
  list.path_edges_ = list.TableView<PathEdge>(kPathEdges);
  list.plain_rules_ = list.TableView<PlainRule>(kPlainRules);
  list.glob_rules_ = list.TableView<GlobRule>(kGlobRules);
  list.query_rules_ = list.TableView<QueryRule>(kQueryRules);
  list.conditions_ = list.TableView<Condition>(kConditions);
  list.anchors_ = list.TableView<Anchor>(kAnchors);
  list.schemes_ = list.TableView<Scheme>(kSchemes);
  list.keyword_nodes_ = list.TableView<KeywordNode>(kKeywordNodes);
  list.keyword_bytes_ = list.TableView<uint8_t>(kKeywordBytes);
  list.keyword_ranks_ = list.TableView<KeywordRanks>(kKeywordRanks);
  if (list.keyword_nodes_.size() >= 2) {
    auto [begin, end] = list.KeywordChildren(0);
    for (size_t child = begin; child < end; ++child) {
      list.root_next_[list.keyword_bytes_[child]] =
          static_cast<uint32_t>(child);
    }
  }
  // The root's children were read from blocks that may be damaged.
  if (list.Damaged()) return std::nullopt;
  return list;
}

bool CompiledList::CheckEveryBlock() const {
  for (uint64_t block = 0; block < blocks_->count(); ++block) {
    if (!blocks_->Sound(block << kBlockShift, 1)) return false;
  }
  return true;
}

std::span<const std::byte> CompiledList::TableBytes(Table table) const {
  const TableRef& ref = header_.tables[table];
  return image_.subspan(ref.offset, ref.size);
}

std::string_view CompiledList::Text(Table table, uint64_t offset,
                                    uint64_t size) const {
  std::span<const std::byte> bytes = TableBytes(table);
  if (offset > bytes.size() || size > bytes.size() - offset) return {};
  if (size != 0 &&
      !blocks_->Sound(header_.tables[table].offset + offset, size)) {
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset,
                          size);
}

const HostSlot* CompiledList::FindHost(std::string_view host, uint64_t hash,
                                       HostSlot& slot, Verdict& verdict) const {
  size_t size = host_slots_.size();
  if (size == 0 || host.size() > 255) return nullptr;
  uint32_t tag = HostTag(hash);
  size_t i = SlotIndex(hash, size);
  for (size_t probes = 0; probes < size; ++probes) {
    ++verdict.steps;
    slot = host_slots_[i];
    if (slot.tag == 0) return nullptr;
    if (slot.tag == tag) {
      std::string_view length = Text(kHostNames, slot.name, 1);
      if (!length.empty() && static_cast<uint8_t>(length[0]) == host.size() &&
          Text(kHostNames, uint64_t{slot.name} + 1, host.size()) == host) {
        return &slot;
      }
    }
    i = i + 1 == size ? 0 : i + 1;
  }
  return nullptr;
}

uint32_t CompiledList::FindScheme(std::string_view scheme,
                                  Verdict& verdict) const {
  uint64_t hash = TextHash(scheme);
  size_t i = LowerBound(0, schemes_.size(),
                        [&](size_t at) { return schemes_[at].hash < hash; });
  for (; i < schemes_.size(); ++i) {
    ++verdict.steps;
    Scheme entry = schemes_[i];
    if (entry.hash != hash) break;
    if (Text(kSchemeText, entry.text, entry.size) == scheme) {
      return static_cast<uint32_t>(i + 1);
    }
  }
  return 0;
}

bool CompiledList::MatchHost(const HostSlot& slot, size_t name_size,
                             bool full_host, CheckedAddress& address,
                             Verdict& verdict) const {
  bool matched = false;
  uint32_t flags = slot.info & ((1u << kHostFlagBits) - 1);
  if (flags != 0 && address.default_scheme()) {
    int64_t subdomains = Rank(false, name_size, 0, 0);
    int64_t exact = Rank(true, name_size, 0, 0);
    if (flags & kBlockSubdomains) verdict.Add(false, subdomains);
    if (flags & kAllowSubdomains) verdict.Add(true, subdomains);
    if (full_host && (flags & kBlockExact)) verdict.Add(false, exact);
    if (full_host && (flags & kAllowExact)) verdict.Add(true, exact);
    matched = (flags & (kBlockSubdomains | kAllowSubdomains)) != 0 ||
              (full_host && (flags & (kBlockExact | kAllowExact)));
  }
  uint32_t root = slot.info >> kHostFlagBits;
  if (root != 0) matched |= MatchRules(root - 1, full_host, address, verdict);
  return matched;
}

// The nodes on the way down the tree are the paths that are prefixes of
// the address's path.
bool CompiledList::MatchRules(uint32_t root, bool full_host,
                              CheckedAddress& address, Verdict& verdict) const {
  if (!verdict.Spend(verdict.nodes_left, 1)) return false;
  PathNode node = path_nodes_[root];
  bool matched = MatchNode(node, 0, full_host, address, verdict);
  if (node.edge_count == 0) return matched;
  std::string_view path = address.path();
  size_t position = 0;
  while (position < path.size() && !verdict.damaged) {
    auto [begin, end] =
        Range(node.first_edge, node.edge_count, path_edges_.size());
    auto byte = static_cast<uint8_t>(path[position]);
    size_t edge = LowerBound(
        begin, end, [&](size_t at) { return path_edges_[at].byte < byte; });
    if (edge == end || path_edges_[edge].byte != byte) break;
    node = path_nodes_[path_edges_[edge].node];
    std::string_view label = Text(kPathLabels, node.label, node.label_size);
    if (label.empty() || path.substr(position, label.size()) != label) break;
    position += label.size();
    if (!verdict.Spend(verdict.nodes_left, 1)) break;
    matched |= MatchNode(node, position, full_host, address, verdict);
  }
  return matched;
}

bool CompiledList::MatchNode(const PathNode& node, size_t position,
                             bool full_host, CheckedAddress& address,
                             Verdict& verdict) const {
  bool matched = MatchGlobs(node, position, full_host, address, verdict);
  const AddressParts& parts = address.parts();
  auto [plain_begin, plain_end] =
      Range(node.first_plain, node.plain_count, plain_rules_.size());
  if (plain_begin < plain_end &&
      verdict.Spend(verdict.plain_left, plain_end - plain_begin)) {
    uint32_t schemes[2] = {
        address.default_scheme() ? 0 : UINT32_MAX,
        address.scheme_id != 0 ? address.scheme_id : UINT32_MAX};
    int32_t ports[2] = {0, parts.port > 0 ? parts.port : 0};
    for (uint32_t scheme : schemes) {
      if (scheme == UINT32_MAX) continue;
      for (int p = 0; p < (ports[1] != 0 ? 2 : 1); ++p) {
        int32_t port = ports[p];
        size_t i = LowerBound(plain_begin, plain_end, [&](size_t at) {
          PlainRule rule = plain_rules_[at];
          return std::tie(rule.scheme, rule.port) < std::tie(scheme, port);
        });
        for (; i < plain_end; ++i) {
          ++verdict.steps;
          PlainRule rule = plain_rules_[i];
          if (rule.scheme != scheme || rule.port != port) break;
          if ((rule.flags & kRuleExact) && !full_host) continue;
          verdict.Add((rule.flags & kRuleException) != 0, rule.rank);
          matched = true;
        }
      }
    }
  }

  auto [anchor_begin, anchor_end] =
      Range(node.first_anchor, node.anchor_count, anchors_.size());
  if (anchor_begin == anchor_end ||
      !verdict.Spend(verdict.anchors_left, anchor_end - anchor_begin)) {
    return matched;
  }
  const CheckedAddress::Tokens& tokens = address.tokens();
  // The node's anchors and the address's hashes, both sorted, merged: each
  // anchor is found once at most, and the merge costs the shorter side
  // times the log of how much longer the other is. An exception whose
  // anchor says how many values of its key it allows at most is refused
  // here when the address gives that key more, as it gives an allow-list
  // of one value each all of its values: no rule of it is read.
  std::vector<uint32_t> candidates;
  auto take = [&](const Anchor& anchor, uint32_t values) {
    if (anchor.most_values == 0 || values <= anchor.most_values) {
      candidates.push_back(anchor.rule);
    }
  };
  // A few anchors are each looked up, rather than the address's hashes
  // sorted.
  bool few = (anchor_end - anchor_begin) * 4 < tokens.tokens.size();
  for (size_t i = anchor_begin; few && i < anchor_end; ++i) {
    ++verdict.steps;
    Anchor anchor = anchors_[i];
    const CheckedAddress::TokenIndex::Slot& pair =
        tokens.by_pair.Of(anchor.hash);
    if (pair.count != 0) {
      take(anchor, tokens.apart() && tokens.by_key.Count(anchor.hash) == 0
                       ? tokens.by_key.At(pair.values).values
                       : 0);
    } else if (tokens.by_key.Count(anchor.hash) != 0) {
      take(anchor, 0);
    }
  }
  // A hash both a key's and a pair's finds its anchors twice, which only
  // reads their rules twice.
  static const CheckedAddress::Tokens::SortedTokenHashes kNoHashes;
  for (const std::vector<CheckedAddress::TokenHash>& hashes :
       few ? kNoHashes : tokens.SortedHashes()) {
    size_t a = anchor_begin;
    size_t h = 0;
    // Against far more anchors than hashes, each hash is looked for by
    // halving what is left: a walk that doubles its steps from where the
    // last one stopped would read twice as many anchors to get there.
    bool sparse = hashes.size() * 16 < anchor_end - anchor_begin;
    while (a < anchor_end && h < hashes.size()) {
      ++verdict.steps;
      uint64_t anchor_hash = anchors_[a].hash;
      uint64_t token_hash = hashes[h].hash;
      if (anchor_hash < token_hash) {
        auto below = [&](size_t at) {
          ++verdict.steps;
          return anchors_[at].hash < token_hash;
        };
        a = sparse ? LowerBound(a + 1, anchor_end, below)
                   : Gallop(a + 1, anchor_end, below);
      } else if (anchor_hash > token_hash) {
        h = Gallop(h + 1, hashes.size(),
                   [&](size_t at) { return hashes[at].hash < anchor_hash; });
      } else {
        uint32_t values = hashes[h].values;
        for (; a < anchor_end; ++a) {
          ++verdict.steps;
          Anchor anchor = anchors_[a];
          if (anchor.hash != anchor_hash) break;
          take(anchor, values);
        }
        ++h;
      }
    }
  }
  // The most specific first, an exception before a block entry of its rank,
  // so that the rules that cannot change the answer are skipped.
  std::vector<std::pair<QueryRule, uint32_t>> rules;
  rules.reserve(candidates.size());
  for (uint32_t index : candidates) {
    rules.emplace_back(query_rules_[index], index);
  }
  std::sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) {
    bool a_exception = (a.first.flags & kRuleException) != 0;
    bool b_exception = (b.first.flags & kRuleException) != 0;
    return std::tie(a.first.rank, a_exception, b.second) >
           std::tie(b.first.rank, b_exception, a.second);
  });
  for (const auto& [rule, index] : rules) {
    if ((rule.flags & kRuleExact) && !full_host) continue;
    if (rule.scheme == 0 ? !address.default_scheme()
                         : rule.scheme != address.scheme_id) {
      continue;
    }
    if (rule.port != 0 && rule.port != parts.port) continue;
    bool exception = (rule.flags & kRuleException) != 0;
    if (!ChangesAnswer(exception, rule.rank, verdict)) continue;
    if (!verdict.Spend(
            verdict.conditions_left,
            std::min<uint64_t>(rule.condition_count, conditions_.size()))) {
      break;
    }
    if (QueryMatches(rule, address)) {
      verdict.Add(exception, rule.rank);
      matched = true;
    }
  }
  return matched;
}

bool CompiledList::MatchGlobs(const PathNode& node, size_t position,
                              bool full_host, CheckedAddress& address,
                              Verdict& verdict) const {
  auto [begin, end] =
      Range(node.first_glob, node.glob_count, glob_rules_.size());
  if (begin == end || !verdict.Spend(verdict.globs_left, end - begin)) {
    return false;
  }
  bool matched = false;
  for (size_t i = begin; i < end; ++i) {
    GlobRule rule = glob_rules_[i];
    if ((rule.flags & kRuleExact) && !full_host) continue;
    if (rule.scheme == 0 ? !address.default_scheme()
                         : rule.scheme != address.scheme_id) {
      continue;
    }
    if (rule.port != 0 && rule.port != address.parts().port) continue;
    bool exception = (rule.flags & kRuleException) != 0;
    if (!ChangesAnswer(exception, rule.rank, verdict)) continue;
    std::string_view glob = Text(kPathLabels, rule.glob, rule.glob_size);
    std::string_view rest = address.path_and_query();
    if (glob.empty() || position > rest.size()) continue;
    if (GlobMatches(glob, rest.substr(position))) {
      verdict.Add(exception, rule.rank);
      matched = true;
    }
  }
  return matched;
}

// A block entry's conditions each need one token that fits. An exception's
// need that too, and more: a key given twice reaches the server twice, and
// which one it reads is the server's choice, so every token with a key the
// exception names must carry a value the exception allows for it.
bool CompiledList::QueryMatches(const QueryRule& rule,
                                CheckedAddress& address) const {
  const CheckedAddress::Tokens& tokens = address.tokens();
  auto [begin, end] =
      Range(rule.first_condition, rule.condition_count, conditions_.size());
  // Each condition is read from the image once.
  struct Read {
    ConditionKind kind;
    uint64_t key_hash;
    uint64_t value_hash;
    std::string_view key;
    std::string_view value;
  };
  // The slots of the conditions some way ahead are fetched as each is
  // read: a long rule's conditions look up slots all over the indexes.
  // A rule's conditions lie together: their blocks are checked a block's
  // worth at a time as the reads move forwards, not once a condition.
  constexpr size_t kAhead = 8;
  constexpr size_t kConditionsABlock = kBlockSize / sizeof(Condition);
  size_t checked_end = begin;  // [begin, checked_end) lies in sound blocks
  bool sound = true;
  auto condition_at = [&](size_t i) {
    if (i >= checked_end && sound) {
      size_t to =
          std::min(end, std::max(i + 1, checked_end + kConditionsABlock));
      if (conditions_.Sound(checked_end, to)) {
        checked_end = to;
      } else {
        sound = false;
      }
    }
    return sound && i < checked_end ? conditions_.Unchecked(i) : conditions_[i];
  };
  // The condition last read, written field by field where it is kept and
  // used there: a copy of it made at once would read it back whole before
  // its fields are stored.
  size_t last_read = SIZE_MAX;
  Read last{};
  auto read = [&](size_t i) -> const Read& {
    if (i == last_read) return last;
    if (i + kAhead < end) {
      Condition ahead = condition_at(i + kAhead);
      tokens.by_key.Prefetch(ahead.key_hash);
      tokens.by_pair.Prefetch(ahead.value_hash);
    }
    Condition c = condition_at(i);
    last.kind = static_cast<ConditionKind>(c.kind);
    last.key_hash = c.key_hash;
    last.value_hash = c.value_hash;
    last.key = last.value = std::string_view();
    // The builder writes a value after its key: one read of both.
    if (uint64_t{c.key} + c.key_size == c.value) {
      std::string_view both =
          Text(kQueryText, c.key, uint64_t{c.key_size} + c.value_size);
      if (both.size() == uint64_t{c.key_size} + c.value_size) {
        last.key = both.substr(0, c.key_size);
        last.value = both.substr(c.key_size);
      }
    } else {
      last.key = Text(kQueryText, c.key, c.key_size);
      last.value = Text(kQueryText, c.value, c.value_size);
    }
    last_read = i;
    return last;
  };
  auto accepts = [&](const Read& condition, uint32_t token) {
    const CheckedAddress::Token& t = tokens.tokens[token];
    if (condition.kind == ConditionKind::kValue) {
      return t.has_value() && SameText(t.key, condition.key) &&
             SameText(t.value, condition.value);
    }
    return ConditionAccepts(condition.kind, condition.key, condition.value,
                            t.key, t.value, t.has_value());
  };
  auto find = [&](const Read& condition, auto visit) {
    return condition.kind == ConditionKind::kValue
               ? tokens.FindByPair(condition.value_hash, visit)
               : tokens.FindByKey(condition.key_hash, visit);
  };
  // What a condition accepts of the tokens of its key, sorted by value: one
  // run of them, found by halving.
  auto accepted_run = [&](const Read& condition,
                          std::span<const uint32_t> sorted) {
    auto value_less = [&](uint32_t t, std::string_view value) {
      const CheckedAddress::Token& token = tokens.tokens[t];
      return !token.has_value() || token.value < value;
    };
    size_t size = sorted.size();
    if (condition.kind == ConditionKind::kAnyValue ||
        (condition.kind == ConditionKind::kPrefix && condition.value.empty())) {
      return std::pair<size_t, size_t>(0, size);
    }
    auto begin = std::lower_bound(sorted.begin(), sorted.end(), condition.value,
                                  value_less);
    auto end =
        condition.kind == ConditionKind::kValue
            ? std::upper_bound(begin, sorted.end(), condition.value,
                               [&](std::string_view value, uint32_t t) {
                                 return value < tokens.tokens[t].value;
                               })
            : std::partition_point(begin, sorted.end(), [&](uint32_t t) {
                return tokens.tokens[t].value.starts_with(condition.value);
              });
    return std::pair<size_t, size_t>(begin - sorted.begin(),
                                     end - sorted.begin());
  };
  // A key given many times is looked at through its tokens sorted, so that
  // no condition walks them all.
  constexpr size_t kWalkedTokens = 8;
  auto many_tokens = [&](uint64_t key_hash) {
    return tokens.by_key.Count(key_hash) > kWalkedTokens;
  };
  using Slot = CheckedAddress::TokenIndex::Slot;
  // Whether the token that the index found first for the condition's hash
  // is one it accepts. When no two texts of the address share a hash, that
  // token decides for all the tokens of the hash, which have its text.
  auto first_accepts = [&](const Read& condition, const Slot& slot) {
    return slot.last != CheckedAddress::kNoToken &&
           accepts(condition, slot.last);
  };
  if (!(rule.flags & kRuleException)) {
    for (size_t i = begin; i < end; ++i) {
      const Read& condition = read(i);
      if (tokens.apart() && condition.kind != ConditionKind::kPrefix) {
        const Slot& slot = condition.kind == ConditionKind::kValue
                               ? tokens.by_pair.Of(condition.value_hash)
                               : tokens.by_key.Of(condition.key_hash);
        if (!first_accepts(condition, slot)) return false;
      } else if (condition.kind == ConditionKind::kPrefix &&
                 many_tokens(condition.key_hash)) {
        auto [first, last] = accepted_run(
            condition, tokens.SortedByValue(condition.key_hash, condition.key));
        if (first == last) return false;
      } else if (!find(condition,
                       [&](uint32_t t) { return accepts(condition, t); })) {
        return false;
      }
    }
    return true;
  }

  // Each run of conditions of one key counts the tokens of that key as
  // named, and those that one of the conditions accepts as allowed; every
  // condition must accept one.
  // A short run over a few tokens, nearly every one, takes one walk through
  // the tokens of its key.
  constexpr size_t kWalkedRun = 8;
  auto RunAllows = [&](const std::vector<Read>& run) {
    bool accepted[kWalkedRun] = {};
    bool all_allowed = true;
    tokens.FindByKey(run[0].key_hash, [&](uint32_t token) {
      std::string_view key = tokens.tokens[token].key;
      bool named = false, allowed = false;
      for (size_t c = 0; c < run.size(); ++c) {
        if (run[c].key != key) continue;
        named = true;
        if (accepts(run[c], token)) allowed = accepted[c] = true;
      }
      all_allowed &= allowed || !named;
      return false;
    });
    return all_allowed && std::all_of(accepted, accepted + run.size(),
                                      [](bool a) { return a; });
  };
  // Otherwise the runs that the conditions of each key accept of its sorted
  // tokens must each hold one and together cover them all.
  auto SortedRunAllows = [&](std::vector<Read>& run) {
    // Keys that share the hash, if any, are taken one by one.
    std::stable_sort(run.begin(), run.end(), [](const Read& a, const Read& b) {
      return a.key < b.key;
    });
    std::vector<std::pair<size_t, size_t>> accepted;
    for (size_t from = 0; from < run.size();) {
      std::span<const uint32_t> sorted =
          tokens.SortedByValue(run[from].key_hash, run[from].key);
      accepted.clear();
      size_t to = from;
      for (; to < run.size() && run[to].key == run[from].key; ++to) {
        auto range = accepted_run(run[to], sorted);
        if (range.first == range.second) return false;
        accepted.push_back(range);
      }
      std::sort(accepted.begin(), accepted.end());
      size_t covered = 0;
      for (auto [first, last] : accepted) {
        if (first > covered) return false;
        covered = std::max(covered, last);
      }
      if (covered != sorted.size()) return false;
      from = to;
    }
    return true;
  };
  // A run of exact values of one key is refused by counts alone when some
  // value is missing or the tokens of the key outnumber those the values
  // name: one look-up a condition, as for nearly every exception of a host
  // with many against an address that gives the key many values. Equal
  // texts have equal hashes, so a refusal is sure; anything else is
  // decided token by token.
  auto Refused = [&](const std::vector<Read>& run) {
    if (!tokens.keys_apart) return false;
    uint64_t named = 0;
    for (const Read& condition : run) {
      if (condition.kind != ConditionKind::kValue ||
          condition.key != run[0].key) {
        return false;
      }
      uint32_t count = tokens.by_pair.Count(condition.value_hash);
      if (count == 0) return true;
      named += count;
    }
    return named < tokens.by_key.Count(run[0].key_hash);
  };
  // When no two texts of the address share a hash, a run of "key" and
  // "key=value" conditions is decided by counts: each "key=value" finds its
  // tokens by their hash, the first one's text compared, and the tokens so
  // found are all of the key's when their counts add up to the key's, as
  // conditions of different values find different tokens. One "key" allows
  // every token of its key. A run with a prefix is decided as below.
  // Returns whether the run at `i` is allowed, or nullopt to decide it the
  // other way; `i` is moved past the run.
  auto CountedRunAllows = [&](size_t& i) -> std::optional<bool> {
    size_t from = i;
    uint64_t key_hash = read(i).key_hash;
    // The key's slot, found through the first pair's: one look-up less.
    const Slot* key_slot = nullptr;
    bool any_value = false;
    uint64_t covered = 0;
    for (; i < end; ++i) {
      const Read& condition = read(i);
      if (i != from && condition.key_hash != key_hash) break;
      switch (condition.kind) {
        case ConditionKind::kAnyValue:
          if (key_slot == nullptr) key_slot = &tokens.by_key.Of(key_hash);
          // The key's tokens all have its text, or no token has this key.
          if (!first_accepts(condition, *key_slot)) return false;
          any_value = true;
          break;
        case ConditionKind::kValue: {
          const Slot& pair = tokens.by_pair.Of(condition.value_hash);
          if (!first_accepts(condition, pair)) return false;
          // The pair's token has the condition's key, whose slot this is.
          if (key_slot == nullptr) key_slot = &tokens.by_key.At(pair.values);
          covered += pair.count;
          break;
        }
        default:
          i = from;
          return std::nullopt;
      }
    }
    return any_value || covered == key_slot->count;
  };
  std::vector<Read> run;
  for (size_t i = begin; i < end;) {
    if (tokens.apart()) {
      std::optional<bool> allowed = CountedRunAllows(i);
      if (allowed) {
        if (!*allowed) return false;
        continue;
      }
    }
    run.clear();
    run.push_back(read(i));
    for (++i; i < end && condition_at(i).key_hash == run[0].key_hash; ++i) {
      run.push_back(read(i));
    }
    if (Refused(run)) return false;
    bool allowed = run.size() <= kWalkedRun && !many_tokens(run[0].key_hash)
                       ? RunAllows(run)
                       : SortedRunAllows(run);
    if (!allowed) return false;
  }
  return true;
}

std::pair<size_t, size_t> CompiledList::KeywordChildren(uint32_t node) const {
  uint32_t first = keyword_nodes_[node].first_child;
  uint32_t last = keyword_nodes_[uint64_t{node} + 1].first_child;
  return Range(first, last - std::min(first, last), keyword_bytes_.size());
}

namespace {

// The keyword tables as a scan reads them, raw: the scan's loop runs once
// or twice a byte of every address, and a record read through its view
// costs several times the step itself. Each table by where it starts in
// the image.
enum KeywordTable { kNodesTable, kBytesTable, kRanksTable };

struct KeywordTables {
  const std::byte* image;
  uint64_t nodes_at;
  // The nodes with a record: the sentinel at the end has none.
  uint64_t node_limit;
  uint64_t bytes_at;
  uint64_t byte_count;
  uint64_t ranks_at;
  uint64_t rank_count;
  const uint32_t* root_next;

  // Where `table` starts and ends in the image.
  std::pair<uint64_t, uint64_t> Extent(KeywordTable table) const {
    switch (table) {
      case kNodesTable:
        return {nodes_at, nodes_at + node_limit * sizeof(KeywordNode)};
      case kBytesTable:
        return {bytes_at, bytes_at + byte_count};
      case kRanksTable:
        break;
    }
    return {ranks_at, ranks_at + rank_count * sizeof(KeywordRanks)};
  }
};

// Where a scan is. A node's visit changes nothing until it takes a byte
// or a fail link, so the loop can stop anywhere in one and visit the
// node again once the reason it stopped for is dealt with.
struct KeywordCursor {
  size_t at = 0;  // in the text
  uint32_t node = 0;
  size_t fails_left = 0;
  int64_t block = -1;
  int64_t exception = -1;
  // For each table, where records are known to lie in a sound block and
  // inside the table: those starting from `start` to `start + room`. At
  // first none.
  struct SoundRange {
    uint64_t start = uint64_t{1} << 63;
    uint64_t room = 0;
  };
  SoundRange sound[3];
  // When the loop stopped for a block not known to be sound: where, how
  // many bytes, and of which table.
  uint64_t unchecked_at = 0;
  uint64_t unchecked_size = 0;
  KeywordTable unchecked_table = kNodesTable;
  KeywordNode here{};  // the node's record, when it stopped for its children
};

enum class KeywordStop { kTextEnd, kUnchecked, kSeveralChildren, kDamaged };

// Records where a scan stopped for a block not known sound.
KeywordStop Unchecked(KeywordCursor& cursor, uint64_t at, uint64_t size,
                      KeywordTable table) {
  cursor.unchecked_at = at;
  cursor.unchecked_size = size;
  cursor.unchecked_table = table;
  return KeywordStop::kUnchecked;
}

// Where the run of `byte` from `i` on ends, eight bytes a step.
size_t RunEnd(const unsigned char* text, size_t i, size_t size,
              unsigned char byte) {
  const uint64_t run = 0x0101010101010101ull * byte;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if (uint64_t other = word ^ run; other != 0) {
      return i + static_cast<size_t>(__builtin_ctzll(other)) / 8;
    }
  }
  while (i < size && text[i] == byte) ++i;
  return i;
}

// Scans until the text ends or the scan needs what this loop leaves to
// its caller: a block to check, or the children after a node's first.
// No call is made in it, and it is kept out of its caller, whose calls
// would otherwise take its registers: its state stays in them.
[[gnu::noinline]] KeywordStop RunKeywords(const KeywordTables& t,
                                          std::string_view text,
                                          KeywordCursor& cursor) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  const std::byte* const image = t.image;
  const uint64_t nodes_at = t.nodes_at;
  const uint64_t bytes_at = t.bytes_at;
  size_t i = cursor.at;
  uint32_t node = cursor.node;
  size_t fails_left = cursor.fails_left;
  const KeywordCursor::SoundRange sound_nodes = cursor.sound[kNodesTable];
  const KeywordCursor::SoundRange sound_bytes = cursor.sound[kBytesTable];
  KeywordStop stop = KeywordStop::kTextEnd;
  KeywordNode here{};
  // A record is read where it is known to lie in its table and in a sound
  // block; the caller finds out the rest.
  bool more = true;
  while (more) {
    if (node == 0) {
      // Most bytes of most addresses lead from the root back to it: one
      // look-up each.
      const uint32_t* root_next = t.root_next;
      while (i < size && (node = root_next[bytes[i]]) == 0) ++i;
      if (i == size) break;
      ++i;
    }
    // One turn a node visited, by a byte or by a fail link; back to the
    // root above when a fail link leads there.
    for (;;) {
      uint64_t at = nodes_at + uint64_t{node} * sizeof(KeywordNode);
      if (at - sound_nodes.start > sound_nodes.room) {
        stop = Unchecked(cursor, at, sizeof(KeywordNode), kNodesTable);
        more = false;
        break;
      }
      std::memcpy(&here, image + at, sizeof here);
      // A fail target's ranks are among those of the node failing to it:
      // taking them again changes nothing, and spares a branch.
      if (uint32_t index = RanksOf(here); __builtin_expect(index != 0, 0)) {
        uint64_t ranks_at = t.ranks_at + uint64_t{index} * sizeof(KeywordRanks);
        const KeywordCursor::SoundRange& sound_ranks =
            cursor.sound[kRanksTable];
        if (ranks_at - sound_ranks.start > sound_ranks.room) {
          stop = Unchecked(cursor, ranks_at, sizeof(KeywordRanks), kRanksTable);
          more = false;
          break;
        }
        KeywordRanks ranks;
        std::memcpy(&ranks, image + ranks_at, sizeof ranks);
        cursor.block = std::max(cursor.block, ranks.block);
        cursor.exception = std::max(cursor.exception, ranks.exception);
      }
      if (i == size) {
        more = false;
        break;
      }
      const unsigned char byte = bytes[i];
      if (FirstChildByte(here) == byte && (here.fail & kKeywordChildren)) {
        node = here.first_child;
        ++i;
        continue;
      }
      if (uint32_t child = here.fail_child; child != 0) {
        uint64_t byte_at = bytes_at + child;
        if (byte_at - sound_bytes.start > sound_bytes.room) {
          stop = Unchecked(cursor, byte_at, 1, kBytesTable);
          more = false;
          break;
        }
        if (static_cast<unsigned char>(image[byte_at]) == byte) {
          ++i;
          if (child == node) {
            // The byte leads back here (the end of "a...ab" in a run of
            // "a"): the rest of its run does too, and takes nothing more.
            i = RunEnd(bytes, i, size, byte);
          }
          node = child;
          continue;
        }
      }
      if (__builtin_expect(here.fail & kKeywordSeveralChildren, 0)) {
        stop = KeywordStop::kSeveralChildren;
        more = false;
        break;
      }
      if (fails_left == 0) {
        stop = KeywordStop::kDamaged;
        more = false;
        break;
      }
      --fails_left;
      node = FailOf(here);
      if (node == 0) break;
    }
  }
  cursor.at = i;
  cursor.node = node;
  cursor.fails_left = fails_left;
  cursor.here = here;
  return stop;
}

}  // namespace

uint32_t CompiledList::LaterKeywordChild(uint32_t node, uint8_t byte) const {
  // The node's first child was looked at already; its children end where
  // the next node's begin.
  uint32_t begin = keyword_nodes_[node].first_child + 1;
  uint32_t end = keyword_nodes_[uint64_t{node} + 1].first_child;
  if (Damaged()) return kNoKeywordNode;
  auto [first, last] =
      Range(begin, end - std::min(begin, end), keyword_bytes_.size());
  if (first == last) return 0;
  if (!blocks_->Sound(keyword_bytes_.at() + first, last - first)) {
    return kNoKeywordNode;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(keyword_bytes_.data());
  const uint8_t* found = std::lower_bound(bytes + first, bytes + last, byte);
  return found != bytes + last && *found == byte
             ? static_cast<uint32_t>(found - bytes)
             : 0;
}

void CompiledList::Scan(std::string_view text, Verdict& verdict) const {
  const size_t node_count = keyword_nodes_.size();
  if (node_count < 2) return;
  const KeywordTables tables{image_.data(),         keyword_nodes_.at(),
                             node_count - 1,        keyword_bytes_.at(),
                             keyword_bytes_.size(), keyword_ranks_.at(),
                             keyword_ranks_.size(), root_next_.data()};
  KeywordCursor cursor;
  // Each byte takes the automaton one level down at most, and each fail
  // link one level up at least: a scan follows no more fail links than the
  // text has bytes, unless the links go round or sideways.
  cursor.fails_left = text.size();
  cursor.block = verdict.block;
  cursor.exception = verdict.exception;
  bool damaged = false;
  for (bool done = false; !done && !damaged;) {
    switch (RunKeywords(tables, text, cursor)) {
      case KeywordStop::kTextEnd:
        done = true;
        break;
      case KeywordStop::kDamaged:
        damaged = true;
        break;
      case KeywordStop::kUnchecked: {
        uint64_t at = cursor.unchecked_at;
        uint64_t size = cursor.unchecked_size;
        // The records of the table in the block: a record out of its
        // table, or across two blocks, is not one the builder wrote (the
        // tables start at multiples of 16 bytes, records are 16 bytes
        // or 1).
        const auto [table_start, table_end] =
            tables.Extent(cursor.unchecked_table);
        uint64_t start =
            std::max(at >> kBlockShift << kBlockShift, table_start);
        uint64_t end = std::min((at >> kBlockShift << kBlockShift) + kBlockSize,
                                table_end);
        if (at < start || at + size > end || !blocks_->Sound(at, size)) {
          damaged = true;
        } else {
          cursor.sound[cursor.unchecked_table] = {start, end - start - size};
        }
        break;
      }
      case KeywordStop::kSeveralChildren: {
        uint32_t child = LaterKeywordChild(
            cursor.node, static_cast<uint8_t>(text[cursor.at]));
        if (child == kNoKeywordNode) {
          damaged = true;
        } else if (child != 0) {
          cursor.node = child;
          ++cursor.at;
        } else if (cursor.fails_left == 0) {
          damaged = true;
        } else {
          --cursor.fails_left;
          cursor.node = FailOf(cursor.here);
        }
        break;
      }
    }
  }
  verdict.steps += text.size() + (text.size() - cursor.fails_left);
  if (damaged) {
    verdict.damaged = true;
    return;
  }
  verdict.block = cursor.block;
  verdict.exception = cursor.exception;
}

void CompiledList::ScanKeywords(CheckedAddress& address,
                                Verdict& verdict) const {
  if (keyword_nodes_.size() < 3) return;
  const AddressParts& parts = address.parts();
  std::string lowered = AsciiLowered(parts.text);
  Scan(lowered, verdict);
  bool escaped = parts.text.find('%') != std::string::npos;
  if (escaped) Scan(AsciiLowered(PercentDecode(parts.text)), verdict);
  // The canonical host, for a keyword that the address spells differently
  // ("192.168.1.1" for a host written as 3232235777); a host the address
  // spells as it is holds nothing the first scan did not see.
  if (lowered.find(parts.host) == std::string::npos) Scan(parts.host, verdict);
  if (header_.flags & kUnicodeKeywords) {
    Scan(FoldCase(escaped ? PercentDecode(parts.text) : parts.text), verdict);
    if (parts.host.find("xn--") != std::string::npos) {
      GCharPtr unicode(g_hostname_to_unicode(parts.host.c_str()));
      if (unicode) Scan(FoldCase(unicode.get()), verdict);
    }
  }
}

template <typename CountsHost>
VerdictParts CompiledList::Evaluate(std::string_view address_text,
                                    const CountsHost& counts_host,
                                    bool count_others, uint64_t* steps) const {
  VerdictParts result;
  if (Damaged()) {
    result.damaged = true;
    return result;
  }
  CheckedAddress address(address_text);
  const AddressParts& parts = address.parts();
  Verdict verdict;
  verdict.nodes_left = path_nodes_.size();
  verdict.plain_left = plain_rules_.size();
  verdict.anchors_left = anchors_.size();
  verdict.globs_left = glob_rules_.size();
  verdict.conditions_left = conditions_.size();
  if (schemes_.size() != 0) {
    address.scheme_id = FindScheme(parts.scheme, verdict);
  }
  bool host_matched = false;
  HostSlot slot;
  if (parts.has_authority && host_slots_.size() != 0) {
    const std::string& host = parts.host;
    if (host.empty() || parts.host_is_ip) {
      if (counts_host(host) && FindHost(host, HostHash(host), slot, verdict)) {
        host_matched = MatchHost(slot, host.size(), true, address, verdict);
      }
    } else {
      // Every suffix that starts at a label: a.b.example.com, b.example.com,
      // example.com, com.
      uint64_t hash = kFnvOffset;
      for (size_t i = host.size(); i-- > 0;) {
        hash = HashStep(hash, host[i]);
        if (i == 0 || host[i - 1] == '.') {
          std::string_view suffix = std::string_view(host).substr(i);
          if (counts_host(suffix) &&
              FindHost(suffix, FinishHash(hash), slot, verdict)) {
            host_matched |=
                MatchHost(slot, suffix.size(), i == 0, address, verdict);
          }
        }
      }
    }
  }
  result.host_matched = host_matched;
  result.host_block = verdict.block;
  result.host_exception = verdict.exception;
  // Any entry that names the host outranks every keyword and "*" entry, so
  // those are only looked at when no host entry matched.
  if (!host_matched && count_others) {
    verdict.block = verdict.exception = -1;
    if (header_.wildcard_root != 0) {
      MatchRules(header_.wildcard_root - 1, true, address, verdict);
    }
    ScanKeywords(address, verdict);
    if (header_.flags & kLoneStarBlock) verdict.Add(false, 0);
    if (header_.flags & kLoneStarException) verdict.Add(true, 0);
    result.other_block = verdict.block;
    result.other_exception = verdict.exception;
  }
  // Damaged() is read after every read of this check: one that met a
  // damaged block, in this thread or another, blocks.
  result.damaged = verdict.damaged || Damaged();
  if (steps) *steps = verdict.steps;
  return result;
}

bool CompiledList::IsBlocked(std::string_view address_text,
                             uint64_t* steps) const {
  return Evaluate(
             address_text, [](std::string_view) { return true; }, true, steps)
      .Blocked();
}

VerdictParts CompiledList::Parts(std::string_view address,
                                 const HostFilter& counts_host,
                                 bool count_others) const {
  return Evaluate(
      address, [&](std::string_view host) { return counts_host.Counts(host); },
      count_others, nullptr);
}

void SetQueryCountsForTesting(bool use) {
  query_counts.store(use, std::memory_order_relaxed);
}

}  // namespace pipkin::blocklist
