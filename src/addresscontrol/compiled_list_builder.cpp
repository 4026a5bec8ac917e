#include "addresscontrol/compiled_list_builder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace pipkin::blocklist {
namespace {

constexpr uint32_t kWildcardHost = UINT32_MAX;
constexpr uint32_t kNoNode = UINT32_MAX;
constexpr size_t kPendingHosts = 16;
// A plain host adds some 40 bytes at most to the projected peak: checking
// the budget at every 64th lets a compile pass it by 3 KB at most.
constexpr uint32_t kHostsPerBudgetCheck = 64;
constexpr size_t kLongRule = 1024;
// The automaton's steps laid out whole for its first nodes, while its
// links are made: a few times the last cache's share of one core.
constexpr size_t kDenseStepsBytes = size_t{4} << 20;
// No more than the nodes take: a short list's compile stays as small.
uint64_t DenseStepsRoom(uint64_t nodes) {
  return std::min<uint64_t>(kDenseStepsBytes, nodes * sizeof(KeywordNode));
}
// Scheme id, port, flags, number of conditions.
constexpr size_t kRuleFieldsSize = 16;
// Every offset and count of the image is 32 bits wide; a list that needs
// more is refused as a whole rather than cut.
constexpr size_t kMaxIndex = UINT32_MAX - 16;
// What a rule's text holds before its path: its scheme, port, flags and
// number of conditions.
constexpr uint32_t kRuleHeader = 4 * sizeof(uint32_t);

uint32_t Narrow(size_t value) {
  if (value > kMaxIndex) throw std::length_error("block list too large");
  return static_cast<uint32_t>(value);
}

// Room for `count` hosts at most 70% full.
size_t HostTableSize(size_t count) {
  return std::max<size_t>(16, count + count * 3 / 7 + 1);
}

template <typename T>
void AppendValue(std::string& text, T value) {
  text.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T ReadValue(std::string_view text, size_t offset) {
  T value{};
  if (offset + sizeof value <= text.size()) {
    std::memcpy(&value, text.data() + offset, sizeof value);
  }
  return value;
}

// The first eight bytes of `text`, zeros after its end, as one number that
// orders as the texts do, but for those it cannot tell apart.
uint64_t BigEndianPrefix(std::string_view text) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) {
    prefix =
        (prefix << 8) | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
  return prefix;
}

// `records`, each the offset and size of its text in `text`, and their
// texts laid out again in the order `index_at` gives: `count` records, the
// `index_at(i)`th of the old ones at i.
template <typename Record, typename IndexAt>
void LayOutInOrder(std::vector<Record>& records, std::string& text,
                   uint32_t Record::*offset, uint32_t Record::*size,
                   size_t count, IndexAt index_at) {
  std::vector<Record> laid_out;
  laid_out.reserve(count);
  std::string laid_out_text;
  laid_out_text.reserve(text.size());
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < count; ++i) {
    // The record twice as far ahead, so that reading where its text is
    // does not wait for it either.
    if (i + 2 * kAhead < count) {
      __builtin_prefetch(&records[index_at(i + 2 * kAhead)]);
    }
    if (i + kAhead < count) {
      __builtin_prefetch(text.data() + records[index_at(i + kAhead)].*offset);
    }
    Record record = records[index_at(i)];
    laid_out_text.append(text, record.*offset, record.*size);
    record.*offset = Narrow(laid_out_text.size() - record.*size);
    laid_out.push_back(record);
  }
  records = std::move(laid_out);
  text = std::move(laid_out_text);
}

size_t CommonPrefix(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Where `b` is among bytes[begin, end), or kNoNode. The bytes of a node's
// children are compared sixteen at a time: a search of a sorted run
// mispredicts a branch at every step, and the fail links of an automaton
// of millions of keywords search tens of millions of times.
uint32_t FindByte(const std::vector<uint8_t>& bytes, uint32_t begin,
                  uint32_t end, uint8_t b) {
#if defined(__SSE2__)
  __m128i wanted = _mm_set1_epi8(static_cast<char>(b));
  uint32_t at = begin;
  for (; at + 16 <= end; at += 16) {
    __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    auto equal =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    if (equal != 0) return at + static_cast<uint32_t>(__builtin_ctz(equal));
  }
  if (at < end && bytes.size() - at >= 16) {
    // The last few, read with the bytes after them, which are masked off.
    __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    auto equal = static_cast<uint32_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))) &
                 ((1u << (end - at)) - 1);
    return equal != 0 ? at + static_cast<uint32_t>(__builtin_ctz(equal))
                      : kNoNode;
  }
  begin = at;
#endif
  for (uint32_t at = begin; at < end; ++at) {
    if (bytes[at] == b) return at;
  }
  return kNoNode;
}

// The automaton's steps from its first nodes, by every byte: the node a
// byte leads to, its child or where its fail links lead. Rows are made in
// node order, each from its fail target's, which comes before it. Bytes
// no keyword holds lead to the root from anywhere and have no column.
class DenseSteps {
 public:
  DenseSteps() = default;
  // For the nodes whose `bytes` these are, in `room` bytes at most.
  DenseSteps(const std::vector<uint8_t>& bytes, size_t room) {
    bool used[256] = {};
    for (size_t node = 1; node < bytes.size(); ++node) used[bytes[node]] = true;
    for (unsigned b = 0; b < 256; ++b) {
      if (used[b]) column_[b] = columns_++;
    }
    if (columns_ == 0) return;
    rows_ = std::min(bytes.size(), room / (columns_ * sizeof(uint32_t)));
    steps_.assign(rows_ * columns_, 0);
  }
  uint32_t rows() const { return static_cast<uint32_t>(rows_); }
  uint32_t Step(uint32_t node, uint8_t b) const {
    return steps_[size_t{node} * columns_ + column_[b]];
  }
  // The row of `node`, whose fail target is `fail` and whose children are
  // bytes[first, last).
  void AddRow(uint32_t node, uint32_t fail, const std::vector<uint8_t>& bytes,
              uint32_t first, uint32_t last) {
    uint32_t* row = &steps_[size_t{node} * columns_];
    if (node != 0) {
      std::copy_n(&steps_[size_t{fail} * columns_], columns_, row);
    }
    for (uint32_t child = first; child < last; ++child) {
      row[column_[bytes[child]]] = child;
    }
  }

 private:
  uint8_t column_[256] = {};
  size_t columns_ = 0;
  size_t rows_ = 0;
  std::vector<uint32_t> steps_;
};

// How many distinct values of the key of `anchored`, a "key=value"
// condition among a rule's conditions [begin, end), the rule allows at
// most: their number when every condition of that key is "key=value"
// (the conditions are sorted by key hash, so those of the key lie
// together, and each is there once), 0 when one allows any or a prefix.
template <typename It>
uint32_t MostValuesAllowed(std::string_view text, It begin, It end,
                           const Condition& anchored) {
  auto key_of = [&](const Condition& c) {
    return text.substr(c.key, c.key_size);
  };
  uint32_t count = 0;
  for (It it = begin; it != end; ++it) {
    if (it->key_hash != anchored.key_hash) continue;
    // Another key of the same hash counts apart: the bound is left out.
    if (key_of(*it) != key_of(anchored)) return 0;
    if (it->kind != static_cast<uint32_t>(ConditionKind::kValue)) return 0;
    ++count;
  }
  return count;
}

// Sorts `items` by `key(item)`, a number of `bits` bits, keeping the order
// of those with equal keys: sixteen bits a pass, each a count and a move of
// every item, and a pass whose digit all the items share is skipped (one
// host, or paths that all begin alike). Millions of records are sorted so
// in a few passes through memory, where a comparison sort misses the cache
// at most of its steps.
template <typename T, typename Key>
void RadixSort(std::span<T> items, Key key, unsigned bits) {
  if (items.size() < 256) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  std::vector<T> room;
  std::span<T> from = items;
  std::span<T> to;
  std::vector<size_t> at(size_t{1} << 16);
  for (unsigned shift = 0; shift < bits; shift += 16) {
    std::fill(at.begin(), at.end(), 0);
    for (const T& item : from) ++at[(key(item) >> shift) & 0xFFFF];
    if (*std::max_element(at.begin(), at.end()) == items.size()) continue;
    size_t sum = 0;
    for (size_t& count : at) sum += std::exchange(count, sum);
    if (to.empty()) {
      room.resize(items.size());
      to = room;
    }
    for (const T& item : from) to[at[(key(item) >> shift) & 0xFFFF]++] = item;
    std::swap(from, to);
  }
  if (from.data() != items.data())
    std::copy(from.begin(), from.end(), items.begin());
}

template <typename T>
std::span<const std::byte> Bytes(const std::vector<T>& items) {
  return std::as_bytes(std::span(items));
}

}  // namespace

struct ImageBuilder::Tables {
  std::vector<PathNode> path_nodes;
  std::vector<PathEdge> path_edges;
  std::string path_labels;
  std::vector<PlainRule> plain_rules;
  std::vector<GlobRule> glob_rules;
  std::vector<QueryRule> query_rules;
  std::vector<Condition> conditions;
  std::vector<Anchor> anchors;
  std::string query_text;
  std::vector<Scheme> schemes;
  std::string scheme_text;
  std::vector<KeywordNode> keyword_nodes;
  std::vector<uint8_t> keyword_bytes;
  std::vector<KeywordRanks> keyword_ranks;
  std::vector<uint32_t> scheme_remap;  // builder id -> image id
  uint32_t wildcard_root = 0;
};

ImageBuilder::ImageBuilder(size_t expected_lines, uint64_t expected_bytes)
    : host_slots_(HostTableSize(expected_lines)),
      rule_slots_(HostTableSize(expected_lines)),
      expected_lines_(expected_lines),
      expected_bytes_(expected_bytes) {
  if (expected_bytes > 0 && expected_bytes <= kMaxIndex) {
    names_.reserve(static_cast<size_t>(expected_bytes));
    names_reserved_ = names_.capacity();
  }
  pending_hosts_.reserve(kPendingHosts);
}

std::string_view ImageBuilder::HostName(uint32_t name) const {
  return std::string_view(names_).substr(name + 1,
                                         static_cast<uint8_t>(names_[name]));
}

HostSlot& ImageBuilder::FindOrInsertHost(std::string_view host, uint64_t hash,
                                         uint32_t stored_at) {
  if ((host_count_ + 1) * 10 > host_slots_.size() * 7) {
    RehashHosts(host_slots_.size() * 2);
  }
  uint32_t tag = HostTag(hash);
  size_t size = host_slots_.size();
  for (size_t i = SlotIndex(hash, size);; i = i + 1 == size ? 0 : i + 1) {
    HostSlot& slot = host_slots_[i];
    if (slot.tag == 0) {
      if (stored_at != UINT32_MAX) {
        slot = HostSlot{tag, stored_at, 0};
      } else {
        slot = HostSlot{tag, Narrow(names_.size()), 0};
        names_.push_back(static_cast<char>(host.size()));
        names_.append(host);
      }
      ++host_count_;
      return slot;
    }
    if (slot.tag == tag && HostName(slot.name) == host) return slot;
  }
}

void ImageBuilder::RehashHosts(size_t size) {
  ZeroedArray<HostSlot> slots(size);
  for (const HostSlot& slot : host_slots_) {
    if (slot.tag == 0) continue;
    size_t i = SlotIndex(HostHash(HostName(slot.name)), size);
    while (slots[i].tag != 0) i = i + 1 == size ? 0 : i + 1;
    slots[i] = slot;
  }
  host_slots_ = std::move(slots);
}

void ImageBuilder::AddPlainHost(std::string_view host, bool exact,
                                bool exception) {
  // Canonical hosts are at most 253 bytes; the length byte needs 255 or
  // less.
  if (host.size() > 255) return;
  uint8_t flags = exception ? (exact ? kAllowExact : kAllowSubdomains)
                            : (exact ? kBlockExact : kBlockSubdomains);
  uint64_t hash = HostHash(host);
  __builtin_prefetch(&host_slots_[SlotIndex(hash, host_slots_.size())]);
  if (pending_hosts_.empty()) pending_start_ = names_.size();
  pending_hosts_.push_back(PendingHost{hash, Narrow(names_.size()), flags});
  names_.push_back(static_cast<char>(host.size()));
  names_.append(host);
  if (pending_hosts_.size() == kPendingHosts) FlushPendingHosts();
  if (++unchecked_hosts_ == kHostsPerBudgetCheck) {
    unchecked_hosts_ = 0;
    CheckBudget();
  }
}

// The pending names are stored already, each where the table will find
// it; one that was there before is taken out, the names after it moved down
// over it.
void ImageBuilder::FlushPendingHosts() {
  if (pending_hosts_.empty()) return;
  size_t to = pending_start_;
  for (const PendingHost& pending : pending_hosts_) {
    size_t stored = static_cast<uint8_t>(names_[pending.name]) + size_t{1};
    if (to != pending.name) {
      std::memmove(names_.data() + to, names_.data() + pending.name, stored);
    }
    std::string_view host = std::string_view(names_).substr(to + 1, stored - 1);
    HostSlot& slot =
        FindOrInsertHost(host, pending.hash, static_cast<uint32_t>(to));
    if (slot.name == to) to += stored;
    slot.info |= pending.flags;
  }
  names_.resize(to);
  pending_hosts_.clear();
}

void ImageBuilder::AddRule(std::string_view host, PatternRule& rule) {
  if (host.size() > 255) return;
  FlushPendingHosts();
  InsertRule(FindOrInsertHost(host, HostHash(host)).name, rule);
  CheckBudgetAfter(rule);
}

void ImageBuilder::AddWildcardRule(PatternRule& rule) {
  InsertRule(kWildcardHost, rule);
  CheckBudgetAfter(rule);
}

// As for hosts, the projection is made every so many rules, and after any
// rule long enough to move it by itself.
void ImageBuilder::CheckBudgetAfter(const PatternRule& rule) {
  if (++unchecked_rules_ == kHostsPerBudgetCheck ||
      rule.path.size() + rule.glob.size() + rule.query.size() * 16 >
          kLongRule) {
    unchecked_rules_ = 0;
    CheckBudget();
  }
}

void ImageBuilder::AddLoneStar(bool exception) {
  flags_ |= exception ? kLoneStarException : kLoneStarBlock;
}

void ImageBuilder::AddKeyword(std::string_view folded, bool exception) {
  if (folded.empty()) return;
  if (!IsAscii(folded)) flags_ |= kUnicodeKeywords;
  keywords_.push_back(BuildKeyword{Narrow(keyword_text_.size()),
                                   Narrow(folded.size()), exception});
  keyword_text_.append(folded);
  keyword_bytes_ += folded.size();
  longest_keyword_ = std::max<uint64_t>(longest_keyword_, folded.size());
  CheckBudget();
}

uint32_t ImageBuilder::SchemeId(const std::string& scheme) {
  auto [it, inserted] =
      scheme_ids_.try_emplace(scheme, Narrow(schemes_.size() + 1));
  if (inserted) schemes_.push_back(&it->first);
  return it->second;
}

// A list of pages has a rule a line, each a little longer than its line
// once its header is written: room reserved for them all spares the
// copies of growth (hundreds of megabytes at 5M lines). Only once rules
// are most of the first entries, as the room is address space, which a
// process may have little of, and a list of a few rules needs none.
void ImageBuilder::ReserveRulesIfMost() {
  constexpr size_t kRulesBeforeReserving = 4096;
  if (rules_.size() != kRulesBeforeReserving ||
      rules_.size() * 2 <= rules_.size() + keywords_.size() + host_count_ ||
      expected_lines_ <= rules_.size() || expected_bytes_ > kMaxIndex) {
    return;
  }
  rules_.reserve(expected_lines_);
  rules_reserved_ = rules_.capacity();
  rule_text_.reserve(static_cast<size_t>(std::min<uint64_t>(
      kMaxIndex, expected_bytes_ + uint64_t{kRuleHeader} * expected_lines_)));
  rule_text_reserved_ = rule_text_.capacity();
}

// Rules are kept once: two lines that say the same thing of the same host
// become one rule, with the higher of their ranks.
void ImageBuilder::InsertRule(uint32_t host, PatternRule& rule) {
  ReserveRulesIfMost();
  auto before = [](const QueryCondition& a, const QueryCondition& b) {
    return std::tie(a.kind, a.key, a.value) < std::tie(b.kind, b.key, b.value);
  };
  // Lines of one form often list their conditions in order already.
  if (!std::is_sorted(rule.query.begin(), rule.query.end(), before)) {
    std::sort(rule.query.begin(), rule.query.end(), before);
  }
  rule.query.erase(
      std::unique(rule.query.begin(), rule.query.end(),
                  [](const QueryCondition& a, const QueryCondition& b) {
                    return a.kind == b.kind && a.key == b.key &&
                           a.value == b.value;
                  }),
      rule.query.end());
  size_t key = rule_text_.size();
  AppendValue<uint32_t>(rule_text_,
                        rule.scheme.empty() ? 0 : SchemeId(rule.scheme));
  AppendValue<int32_t>(rule_text_, rule.port);
  uint32_t flags = 0;
  if (rule.exception) flags |= kRuleException;
  if (rule.exact) flags |= kRuleExact;
  if (!rule.glob.empty()) flags |= kRuleGlob;
  AppendValue<uint32_t>(rule_text_, flags);
  AppendValue<uint32_t>(rule_text_, Narrow(rule.query.size()));
  rule_text_.append(rule.path);
  // A glob rule has no query: its glob follows the path.
  rule_text_.append(rule.glob);
  for (const QueryCondition& condition : rule.query) {
    rule_text_.push_back(static_cast<char>(condition.kind));
    AppendValue<uint32_t>(rule_text_, Narrow(condition.key.size()));
    rule_text_.append(condition.key);
    AppendValue<uint32_t>(rule_text_, Narrow(condition.value.size()));
    rule_text_.append(condition.value);
  }
  BuildRule built{host, Narrow(key), Narrow(rule_text_.size() - key),
                  Narrow(rule.path.size()), rule.rank};
  std::string_view text = RuleKey(built);
  uint64_t hash = QueryHash(text, kFnvOffset ^ host);

  if ((rules_.size() + 1) * 10 > rule_slots_.size() * 7) GrowRules();
  size_t size = rule_slots_.size();
  // A slot's tag is compared before its rule is read: with millions of
  // rules, every rule read is a cache miss, and most probes meet another.
  auto tag = static_cast<uint32_t>(hash);
  for (size_t i = SlotIndex(hash, size);; i = i + 1 == size ? 0 : i + 1) {
    RuleSlot slot = rule_slots_[i];
    if (slot.rule == 0) {
      rule_slots_[i] = RuleSlot{tag, Narrow(rules_.size() + 1)};
      rules_.push_back(built);
      conditions_ += rule.query.size();
      return;
    }
    if (slot.tag != tag) continue;
    BuildRule& other = rules_[slot.rule - 1];
    if (other.host == host && RuleKey(other) == text) {
      other.rank = std::max(other.rank, rule.rank);
      rule_text_.resize(key);
      return;
    }
  }
}

// The rules are read in the order they were added, as their texts lie.
void ImageBuilder::GrowRules() {
  ZeroedArray<RuleSlot> slots(std::max<size_t>(64, rule_slots_.size() * 2));
  size_t size = slots.size();
  for (size_t index = 0; index < rules_.size(); ++index) {
    const BuildRule& rule = rules_[index];
    uint64_t hash = QueryHash(RuleKey(rule), kFnvOffset ^ rule.host);
    size_t i = SlotIndex(hash, size);
    while (slots[i].rule != 0) i = i + 1 == size ? 0 : i + 1;
    slots[i] = RuleSlot{static_cast<uint32_t>(hash), Narrow(index + 1)};
  }
  rule_slots_ = std::move(slots);
}

// The tables' sizes at the most each can reach, with the working arrays of
// the steps that build them, all taken as held at once: a bound a little
// above the peak, which is reached while the keywords are built.
uint64_t ImageBuilder::ProjectedPeak() const {
  // BuildPaths' tree node and the child list entry made for it.
  constexpr uint64_t kTreeNode = 32 + 16;
  // An entry of the scheme map, with its text.
  constexpr uint64_t kSchemeEntry = 96;
  // The read block and the output buffer.
  constexpr uint64_t kBuffers = uint64_t{2} << 20;
  uint64_t rules = rules_.size();
  uint64_t rule_text = rule_text_.size();
  uint64_t keywords = keywords_.size();
  // What is held as the entries come, as allocated: a text or array that
  // grew by doubling may have twice the room it uses.
  // Room reserved at the start takes memory only once written.
  uint64_t names =
      names_.capacity() > names_reserved_ ? names_.capacity() : names_.size();
  uint64_t rule_room =
      rules_.capacity() > rules_reserved_ ? rules_.capacity() : rules_.size();
  uint64_t rule_text_room = rule_text_.capacity() > rule_text_reserved_
                                ? rule_text_.capacity()
                                : rule_text_.size();
  uint64_t held =
      // The host table is kept at most 70% full.
      host_count_ * sizeof(HostSlot) * 10 / 7 + names +
      rule_room * sizeof(BuildRule) + rules * sizeof(RuleSlot) * 10 / 7 +
      rule_text_room + keywords_.capacity() * sizeof(BuildKeyword) +
      keyword_text_.capacity() + schemes_.size() * kSchemeEntry;
  // A path adds at most two nodes, as many edges, and one rule.
  uint64_t paths =
      rules * (sizeof(uint32_t) + 2 * kTreeNode + 2 * sizeof(PathNode) +
               2 * sizeof(PathEdge) + sizeof(QueryRule) + sizeof(Anchor)) +
      2 * rule_text + conditions_ * sizeof(Condition);
  // The sort keys twice, the sorted copy and three indexes a keyword; a node,
  // its byte and its parent for every byte of every keyword the automaton
  // takes, none shared; and its ranks; a count and a node a depth; the
  // steps laid out whole while the links are made.
  uint64_t keyword_tables =
      keywords * (2 * 16 + sizeof(BuildKeyword) + 3 * sizeof(uint32_t) +
                  sizeof(KeywordRanks)) +
      (keyword_bytes_ + 2) * (sizeof(KeywordNode) + 1 + sizeof(uint32_t)) +
      keyword_text_.size() +
      (longest_keyword_ + 2) * (sizeof(uint64_t) + sizeof(uint32_t)) +
      DenseStepsRoom(keyword_bytes_ + 1);
  return held + paths + keyword_tables + kBuffers;
}

// Each host's rules become a radix tree of their paths, so that a check
// walks the address's path once, whatever the number of paths; at each node
// the rules without a query are sorted by scheme and port, those with one
// are found through the hash of one of their conditions.
void ImageBuilder::BuildPaths(
    Tables& tables, std::vector<std::pair<uint32_t, uint32_t>>& host_roots) {
  // By host, then path; the rules of one path in the order they came, which
  // is all the tree needs. Sorted first by their host and the first eight
  // bytes of their path, read as one number, in passes through memory;
  // only rules that share both are compared by their text.
  // Rules are all in: the table that kept them once is given back before
  // the sort's room is taken.
  rule_slots_ = ZeroedArray<RuleSlot>();
  std::vector<uint32_t> order(rules_.size());
  {
    struct SortKey {
      uint32_t host;
      uint32_t rule;
      uint64_t prefix;
    };
    auto path_of = [&](uint32_t r) {
      return RuleKey(rules_[r]).substr(kRuleFieldsSize, rules_[r].path_size);
    };
    std::vector<SortKey> keys(rules_.size());
    for (uint32_t r = 0; r < rules_.size(); ++r) {
      keys[r] = SortKey{rules_[r].host, r, BigEndianPrefix(path_of(r))};
    }
    // By prefix, then by host, each pass keeping the order the last left:
    // by host and prefix, and by rule where both are the same.
    RadixSort(
        std::span(keys), [](const SortKey& k) { return k.prefix; }, 64);
    RadixSort(
        std::span(keys), [](const SortKey& k) { return k.host; }, 32);
    // Then the runs of one host and prefix by the rest of their paths,
    // unless every path of the run is that prefix, of one size.
    auto less = [&](const SortKey& a, const SortKey& b) {
      std::string_view pa = path_of(a.rule), pb = path_of(b.rule);
      if (pa.size() > 8 || pb.size() > 8) {
        int compared = pa.substr(std::min<size_t>(8, pa.size()))
                           .compare(pb.substr(std::min<size_t>(8, pb.size())));
        if (compared != 0) return compared < 0;
      }
      if (pa.size() != pb.size()) return pa.size() < pb.size();
      return a.rule < b.rule;
    };
    // A run of one is read no further: most paths of a long list differ
    // in their first eight bytes.
    for (size_t from = 0; from < keys.size();) {
      size_t to = from + 1;
      while (to < keys.size() && keys[to].host == keys[from].host &&
             keys[to].prefix == keys[from].prefix) {
        ++to;
      }
      if (to - from > 1) {
        size_t size = path_of(keys[from].rule).size();
        bool in_order = size <= 8;
        for (size_t k = from + 1; in_order && k < to; ++k) {
          in_order = path_of(keys[k].rule).size() == size;
        }
        if (!in_order) std::sort(keys.begin() + from, keys.begin() + to, less);
      }
      from = to;
    }
    for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].rule;
  }
  // The rules and their texts laid out in that order, so that the tree is
  // built reading them in one pass through memory rather than one cache
  // miss a rule.
  LayOutInOrder(rules_, rule_text_, &BuildRule::key, &BuildRule::key_size,
                order.size(), [&](size_t i) { return order[i]; });
  order = std::vector<uint32_t>();
  // Room for the most there can be (a path adds at most two nodes, a host
  // one root): memory only counts once used, and no table is copied as it
  // grows.
  tables.path_nodes.reserve(2 * rules_.size() + 1);
  tables.path_edges.reserve(2 * rules_.size());
  tables.path_labels.reserve(rule_text_.size());
  tables.plain_rules.reserve(rules_.size());
  tables.query_rules.reserve(rules_.size());
  tables.anchors.reserve(rules_.size());
  tables.query_text.reserve(rule_text_.size());
  tables.conditions.reserve(conditions_);

  struct TreeNode {
    uint32_t parent;
    uint32_t depth;
    // Where in rule_text_ a path begins that this node's label is cut from:
    // an offset, not a view, as the tree may have millions of nodes.
    uint32_t source;
    uint32_t first_rule;  // in rules_, sorted
    uint32_t rule_count;
  };
  std::vector<TreeNode> tree;
  std::vector<uint32_t> stack;
  // The children of each node, by parent, each node's in byte order: node
  // n's are children[child_end[n - 1]] up to children[child_end[n]].
  std::vector<uint32_t> children;
  std::vector<uint32_t> child_end;

  for (size_t group = 0; group < rules_.size();) {
    uint32_t host = rules_[group].host;
    size_t group_end = group;
    while (group_end < rules_.size() && rules_[group_end].host == host) {
      ++group_end;
    }
    tree.clear();
    // As many as the host's paths can make, at once: a tree of millions of
    // nodes that grew by doubling would be copied, and held twice, as it
    // grew.
    tree.reserve(2 * (group_end - group) + 1);
    tree.push_back(TreeNode{kNoNode, 0, 0, 0, 0});
    stack.assign(1, 0);
    std::string_view previous;
    for (size_t i = group; i < group_end;) {
      const BuildRule& first = rules_[i];
      std::string_view path =
          RuleKey(first).substr(kRuleFieldsSize, first.path_size);
      size_t same = i;
      while (same < group_end) {
        const BuildRule& rule = rules_[same];
        if (RuleKey(rule).substr(kRuleFieldsSize, rule.path_size) != path) {
          break;
        }
        ++same;
      }
      uint32_t node = 0;
      if (!path.empty()) {
        size_t common = CommonPrefix(previous, path);
        uint32_t popped = kNoNode;
        while (tree[stack.back()].depth > common) {
          popped = stack.back();
          stack.pop_back();
        }
        if (tree[stack.back()].depth < common) {
          // The new path leaves the last one inside an edge: split it.
          auto middle = Narrow(tree.size());
          tree.push_back(TreeNode{stack.back(), Narrow(common),
                                  tree[popped].source, 0, 0});
          tree[popped].parent = middle;
          stack.push_back(middle);
        }
        node = Narrow(tree.size());
        tree.push_back(TreeNode{stack.back(), Narrow(path.size()),
                                Narrow(path.data() - rule_text_.data()), 0, 0});
        stack.push_back(node);
        previous = path;
      }
      tree[node].first_rule = Narrow(i);
      tree[node].rule_count = Narrow(same - i);
      i = same;
    }

    // Lay the tree out: node i of the tree is node base + i of the image.
    uint32_t base = Narrow(tables.path_nodes.size());
    Narrow(base + tree.size());
    // Counted out by parent, then each node's few children (their first
    // bytes differ) sorted by byte: no sort of the whole tree.
    auto byte_of = [&](uint32_t n) {
      return static_cast<uint8_t>(
          rule_text_[tree[n].source + tree[tree[n].parent].depth]);
    };
    child_end.assign(tree.size(), 0);
    for (uint32_t n = 1; n < tree.size(); ++n) ++child_end[tree[n].parent];
    for (size_t n = 1; n < tree.size(); ++n) child_end[n] += child_end[n - 1];
    children.resize(tree.size() - 1);
    // Placed from the back, each parent's count is left where its children
    // begin.
    for (uint32_t n = Narrow(tree.size() - 1); n >= 1; --n) {
      children[--child_end[tree[n].parent]] = n;
    }
    for (uint32_t n = 0; n < tree.size(); ++n) {
      uint32_t end =
          n + 1 < tree.size() ? child_end[n + 1] : Narrow(children.size());
      std::sort(
          children.begin() + child_end[n], children.begin() + end,
          [&](uint32_t a, uint32_t b) { return byte_of(a) < byte_of(b); });
    }
    for (uint32_t n = 0; n < tree.size(); ++n) {
      const TreeNode& node = tree[n];
      PathNode out{};
      uint32_t parent_depth = n == 0 ? 0 : tree[node.parent].depth;
      out.label = Narrow(tables.path_labels.size());
      out.label_size = node.depth - parent_depth;
      tables.path_labels.append(
          std::string_view(rule_text_)
              .substr(node.source + parent_depth, out.label_size));
      out.first_edge = Narrow(tables.path_edges.size());
      uint32_t children_end =
          n + 1 < tree.size() ? child_end[n + 1] : Narrow(children.size());
      for (uint32_t c = child_end[n]; c < children_end; ++c) {
        tables.path_edges.push_back(
            PathEdge{byte_of(children[c]), base + children[c]});
      }
      out.edge_count = Narrow(tables.path_edges.size() - out.first_edge);

      out.first_plain = Narrow(tables.plain_rules.size());
      out.first_anchor = Narrow(tables.anchors.size());
      out.first_glob = Narrow(tables.glob_rules.size());
      for (uint32_t r = 0; r < node.rule_count; ++r) {
        const BuildRule& rule = rules_[node.first_rule + r];
        std::string_view key = RuleKey(rule);
        uint32_t scheme = ReadValue<uint32_t>(key, 0);
        if (scheme != 0) scheme = tables.scheme_remap[scheme];
        auto port = ReadValue<int32_t>(key, 4);
        auto flags = ReadValue<uint32_t>(key, 8);
        auto condition_count = ReadValue<uint32_t>(key, 12);
        if (flags & kRuleGlob) {
          std::string_view glob = key.substr(kRuleFieldsSize + rule.path_size);
          tables.glob_rules.push_back(
              GlobRule{scheme, port, flags & ~kRuleGlob,
                       Narrow(tables.path_labels.size()), Narrow(glob.size()),
                       0, rule.rank});
          tables.path_labels.append(glob);
          continue;
        }
        if (condition_count == 0) {
          tables.plain_rules.push_back(
              PlainRule{scheme, port, flags, 0, rule.rank});
          continue;
        }
        QueryRule query{
            scheme,          port, flags,    Narrow(tables.conditions.size()),
            condition_count, 0,    rule.rank};
        size_t at = kRuleFieldsSize + rule.path_size;
        for (uint32_t c = 0; c < condition_count; ++c) {
          Condition condition{};
          condition.kind = static_cast<uint8_t>(key[at]);
          auto key_size = ReadValue<uint32_t>(key, at + 1);
          std::string_view name = key.substr(at + 5, key_size);
          at += 5 + key_size;
          auto value_size = ReadValue<uint32_t>(key, at);
          std::string_view value = key.substr(at + 4, value_size);
          at += 4 + value_size;
          condition.key_hash = QueryHash(name);
          condition.value_hash = QueryHash(value, condition.key_hash);
          condition.key = Narrow(tables.query_text.size());
          condition.key_size = key_size;
          tables.query_text.append(name);
          condition.value = Narrow(tables.query_text.size());
          condition.value_size = value_size;
          tables.query_text.append(value);
          tables.conditions.push_back(condition);
        }
        auto begin = tables.conditions.begin() + query.first_condition;
        std::sort(begin, tables.conditions.end(),
                  [](const Condition& a, const Condition& b) {
                    return std::tie(a.key_hash, a.kind, a.value_hash) <
                           std::tie(b.key_hash, b.kind, b.value_hash);
                  });
        constexpr auto kValue = static_cast<uint32_t>(ConditionKind::kValue);
        auto anchored =
            std::find_if(begin, tables.conditions.end(),
                         [](const Condition& c) { return c.kind == kValue; });
        Anchor anchor{begin->key_hash, Narrow(tables.query_rules.size()), 0};
        if (anchored != tables.conditions.end()) {
          anchor.hash = anchored->value_hash;
          if (flags & kRuleException) {
            anchor.most_values = MostValuesAllowed(
                tables.query_text, begin, tables.conditions.end(), *anchored);
          }
        }
        tables.anchors.push_back(anchor);
        tables.query_rules.push_back(query);
      }
      out.plain_count = Narrow(tables.plain_rules.size() - out.first_plain);
      out.anchor_count = Narrow(tables.anchors.size() - out.first_anchor);
      out.glob_count = Narrow(tables.glob_rules.size() - out.first_glob);
      std::sort(tables.plain_rules.begin() + out.first_plain,
                tables.plain_rules.end(),
                [](const PlainRule& a, const PlainRule& b) {
                  return std::tie(a.scheme, a.port, a.flags) <
                         std::tie(b.scheme, b.port, b.flags);
                });
      // By hash, and by rule where hashes are alike: the rules came in
      // order.
      RadixSort(
          std::span(tables.anchors).subspan(out.first_anchor),
          [](const Anchor& a) { return a.hash; }, 64);
      tables.path_nodes.push_back(out);
    }
    if (host == kWildcardHost) {
      tables.wildcard_root = base + 1;
    } else {
      host_roots.emplace_back(host, base);
    }
    group = group_end;
  }
}

// The automaton is built a level at a time from the keywords in sorted
// order: the nodes of one level are the distinct prefixes of that length,
// in order, which numbers the nodes breadth first with each node's children
// in byte order. A level costs one pass over the keywords still long
// enough, so the whole costs the keywords' length.
void ImageBuilder::BuildKeywords(Tables& tables) {
  tables.keyword_ranks.push_back(KeywordRanks{-1, -1});
  auto text = [&](uint32_t k) {
    return std::string_view(keyword_text_)
        .substr(keywords_[k].text, keywords_[k].size);
  };
  auto size = [&](uint32_t k) { return keywords_[k].size; };
  {
    // Sorted by their first eight bytes, read as one number, and only then
    // by their text: most comparisons never leave the array.
    struct SortKey {
      uint64_t prefix;
      uint32_t keyword;
    };
    std::vector<SortKey> order(keywords_.size());
    for (uint32_t k = 0; k < keywords_.size(); ++k) {
      order[k] = SortKey{BigEndianPrefix(text(k)), k};
    }
    RadixSort(
        std::span(order), [](const SortKey& key) { return key.prefix; }, 64);
    // Then the keywords that share their first eight bytes by their text.
    for (size_t begin = 0; begin < order.size();) {
      size_t end = begin + 1;
      while (end < order.size() && order[end].prefix == order[begin].prefix) {
        ++end;
      }
      if (end - begin > 1) {
        std::sort(order.begin() + begin, order.begin() + end,
                  [&](const SortKey& a, const SortKey& b) {
                    return text(a.keyword) < text(b.keyword);
                  });
      }
      begin = end;
    }
    // In sorted order, their texts too, so that each level reads them in
    // one pass through memory rather than one cache miss a keyword.
    LayOutInOrder(keywords_, keyword_text_, &BuildKeyword::text,
                  &BuildKeyword::size, order.size(),
                  [&](size_t i) { return order[i].keyword; });
  }
  // The automaton's nodes breadth first, children in byte order, made in
  // one pass over the sorted keywords: a keyword adds a node at each depth
  // past what it shares with the keyword before it, and the nodes of each
  // depth come in the keywords' order, which is theirs breadth first.
  // So each depth's nodes are counted first, and then written each at the
  // next place of its depth.
  const size_t keyword_count = keywords_.size();
  std::vector<uint32_t> common(keyword_count, 0);
  uint32_t deepest = 0;
  for (size_t k = 0; k < keyword_count; ++k) {
    if (k > 0) {
      common[k] = Narrow(CommonPrefix(text(Narrow(k - 1)), text(Narrow(k))));
    }
    deepest = std::max(deepest, size(Narrow(k)));
  }
  // Nodes of each depth, then where each depth's next node goes.
  std::vector<uint64_t> next(uint64_t{deepest} + 2, 0);
  for (size_t k = 0; k < keyword_count; ++k) {
    if (common[k] < size(Narrow(k))) {
      ++next[common[k] + 1];
      --next[size(Narrow(k)) + 1];
    }
  }
  uint64_t count = 1;  // the root
  for (uint64_t depth = 1, level = 0; depth <= deepest; ++depth) {
    level += next[depth];
    next[depth] = count;
    count += level;
  }
  Narrow(count + 1);
  // A node count that reaches the flags is far past what 32-bit offsets
  // allow.
  if (count > kKeywordFailMask) throw std::length_error("block list too large");
  std::vector<KeywordNode>& nodes = tables.keyword_nodes;
  std::vector<uint8_t>& bytes = tables.keyword_bytes;
  nodes.assign(count + 1, KeywordNode{0, 0, 0, 0});
  bytes.assign(count, 0);
  std::vector<uint32_t> parent(count, 0);
  // The node of each depth on the path of the last keyword.
  std::vector<uint32_t> path(uint64_t{deepest} + 1, 0);
  for (size_t k = 0; k < keyword_count; ++k) {
    std::string_view keyword = text(Narrow(k));
    for (size_t depth = common[k] + 1; depth <= keyword.size(); ++depth) {
      auto node = static_cast<uint32_t>(next[depth]++);
      auto byte = static_cast<uint8_t>(keyword[depth - 1]);
      uint32_t up = path[depth - 1];
      bytes[node] = byte;
      parent[node] = up;
      path[depth] = node;
      // The parent's record tells its first child's byte and how many
      // children it has, as the image keeps them: the links below then
      // look at most nodes' children without reading their bytes.
      KeywordNode& above = nodes[up];
      if (above.fail & kKeywordChildren) {
        above.fail |= kKeywordSeveralChildren;
      } else {
        above.fail |= kKeywordChildren;
        above.ranks |= byte;
      }
    }
    uint32_t node = path[keyword.size()];
    // Until the fail links are made, a node's ranks are its own only.
    if (RanksOf(nodes[node]) == 0) {
      if (tables.keyword_ranks.size() >= kMostKeywordRanks) {
        throw std::length_error("block list too large");
      }
      nodes[node].ranks |= Narrow(tables.keyword_ranks.size()) << 8;
      tables.keyword_ranks.push_back(KeywordRanks{-1, -1});
    }
    KeywordRanks& ranks = tables.keyword_ranks[RanksOf(nodes[node])];
    int64_t& best = keywords_[k].exception ? ranks.exception : ranks.block;
    best = std::max(best, KeywordRank(keywords_[k].size));
  }
  // Parents, breadth first, never go down: a node's children are the
  // run of nodes whose parent it is.
  for (uint32_t node = 0, child = 1; node < count; ++node) {
    while (child < count && parent[child] < node) ++child;
    nodes[node].first_child = child;
  }
  nodes[count].first_child = Narrow(count);
  keywords_ = std::vector<BuildKeyword>();
  keyword_text_ = std::string();
  common = std::vector<uint32_t>();
  next = std::vector<uint64_t>();
  path = std::vector<uint32_t>();

  // The child of `node` by `b`, or kNoNode: the bytes of its children
  // are read only when it has several.
  auto child = [&](uint32_t node, uint8_t b) {
    const KeywordNode& record = nodes[node];
    if (!(record.fail & kKeywordChildren)) return kNoNode;
    if (FirstChildByte(record) == b) return record.first_child;
    if (!(record.fail & kKeywordSeveralChildren)) return kNoNode;
    return FindByte(bytes, record.first_child + 1, nodes[node + 1].first_child,
                    b);
  };
  // Fail links in node order, which is breadth first: a node's fail target
  // is shallower, so it is complete before the node takes over its ranks.
  // A link is the automaton's step from the parent's target by the node's
  // byte, found by following links up until a node has a child by it: a
  // chain of look-ups mostly among the shallow nodes, whose steps are
  // therefore laid out whole, a row of every byte the keywords hold for
  // each of the first nodes, so that a chain ends as soon as it reaches
  // them.
  DenseSteps steps(bytes, DenseStepsRoom(count));
  auto add_row = [&](uint32_t node) {
    if (node >= steps.rows()) return;
    steps.AddRow(node, FailOf(nodes[node]), bytes, nodes[node].first_child,
                 nodes[node + 1].first_child);
  };
  add_row(0);
  // The nodes a fail link is looked for from lie anywhere in the
  // automaton: fetched some nodes ahead, their cache misses overlap rather
  // than come one after the other. A node whose parent's link is not made
  // yet fetches the wrong place, to no harm.
  constexpr uint32_t kAhead = 16;
  for (uint32_t node = 1; node < count; ++node) {
    if (node + kAhead < count) {
      __builtin_prefetch(&nodes[FailOf(nodes[parent[node + kAhead]])]);
    }
    uint32_t fail = 0;
    if (parent[node] != 0) {
      for (uint32_t from = FailOf(nodes[parent[node]]);;
           from = FailOf(nodes[from])) {
        if (from < steps.rows()) {
          fail = steps.Step(from, bytes[node]);
          break;
        }
        uint32_t found = child(from, bytes[node]);
        if (found != kNoNode) {
          fail = found;
          break;
        }
        if (from == 0) break;  // the root has a row: never reached
      }
    }
    nodes[node].fail |= fail;
    add_row(node);
  }
  steps = DenseSteps();
  // Then the ranks, each node's completed by its fail target's, which is
  // shallower and so complete before it; and the fail target's first
  // child, told by the same record.
  for (uint32_t node = 1; node < count; ++node) {
    if (node + kAhead < count) {
      __builtin_prefetch(&nodes[FailOf(nodes[node + kAhead])]);
    }
    KeywordNode& here = nodes[node];
    uint32_t fail = FailOf(here);
    const KeywordNode& target = nodes[fail];
    if (fail != 0 && (target.fail & kKeywordChildren) &&
        child(node, FirstChildByte(target)) == kNoNode) {
      here.fail_child = target.first_child;
    }
    uint32_t inherited = RanksOf(target);
    if (RanksOf(here) == 0) {
      here.ranks |= inherited << 8;
    } else if (inherited != 0) {
      KeywordRanks& ranks = tables.keyword_ranks[RanksOf(here)];
      const KeywordRanks& from = tables.keyword_ranks[inherited];
      ranks.block = std::max(ranks.block, from.block);
      ranks.exception = std::max(ranks.exception, from.exception);
    }
  }
}

bool ImageBuilder::Write(ImageOutput& out) {
  FlushPendingHosts();
  CheckBudget();
  // A table sized for a long list that held few hosts is cut down to them.
  if (HostTableSize(host_count_) * 2 < host_slots_.size()) {
    RehashHosts(HostTableSize(host_count_));
  }
  Tables tables;
  // Scheme ids in the image follow the order of the scheme table, which
  // is sorted by hash for the lookup.
  std::vector<uint32_t> scheme_order(schemes_.size());
  std::iota(scheme_order.begin(), scheme_order.end(), 0);
  std::vector<uint64_t> scheme_hashes(schemes_.size());
  for (size_t i = 0; i < schemes_.size(); ++i) {
    scheme_hashes[i] = TextHash(*schemes_[i]);
  }
  std::sort(scheme_order.begin(), scheme_order.end(),
            [&](uint32_t a, uint32_t b) {
              return std::tie(scheme_hashes[a], *schemes_[a]) <
                     std::tie(scheme_hashes[b], *schemes_[b]);
            });
  tables.scheme_remap.assign(schemes_.size() + 1, 0);
  for (size_t at = 0; at < scheme_order.size(); ++at) {
    uint32_t i = scheme_order[at];
    tables.scheme_remap[i + 1] = Narrow(at + 1);
    tables.schemes.push_back(Scheme{scheme_hashes[i],
                                    Narrow(tables.scheme_text.size()),
                                    Narrow(schemes_[i]->size())});
    tables.scheme_text.append(*schemes_[i]);
  }
  // Given back before the larger tables are built.
  std::vector<const std::string*>().swap(schemes_);
  std::unordered_map<std::string, uint32_t>().swap(scheme_ids_);

  std::vector<std::pair<uint32_t, uint32_t>> host_roots;
  BuildPaths(tables, host_roots);
  // Path nodes above 2^28 would not fit beside the host flags.
  if (tables.path_nodes.size() >= (size_t{1} << (32 - kHostFlagBits)) - 1) {
    throw std::length_error("block list too large");
  }
  for (auto [name, root] : host_roots) {
    std::string_view host = HostName(name);
    uint64_t hash = HostHash(host);
    size_t size = host_slots_.size();
    size_t i = SlotIndex(hash, size);
    while (host_slots_[i].name != name || host_slots_[i].tag == 0) {
      i = i + 1 == size ? 0 : i + 1;
    }
    host_slots_[i].info |= (root + 1) << kHostFlagBits;
  }
  rules_ = std::vector<BuildRule>();
  rule_text_ = std::string();
  BuildKeywords(tables);

  Header header{};
  std::memcpy(header.magic, kImageMagic, sizeof kImageMagic);
  header.format = kImageFormat;
  header.byte_order = kByteOrderMark;
  header.flags = flags_;
  header.wildcard_root = tables.wildcard_root;

  std::span<const std::byte> contents[kTableCount] = {};
  contents[kHostSlots] = host_slots_.bytes();
  contents[kHostNames] = std::as_bytes(std::span(names_));
  contents[kPathNodes] = Bytes(tables.path_nodes);
  contents[kPathEdges] = Bytes(tables.path_edges);
  contents[kPathLabels] = std::as_bytes(std::span(tables.path_labels));
  contents[kPlainRules] = Bytes(tables.plain_rules);
  contents[kQueryRules] = Bytes(tables.query_rules);
  contents[kConditions] = Bytes(tables.conditions);
  contents[kAnchors] = Bytes(tables.anchors);
  contents[kQueryText] = std::as_bytes(std::span(tables.query_text));
  contents[kSchemes] = Bytes(tables.schemes);
  contents[kSchemeText] = std::as_bytes(std::span(tables.scheme_text));
  contents[kKeywordNodes] = Bytes(tables.keyword_nodes);
  contents[kKeywordBytes] = Bytes(tables.keyword_bytes);
  contents[kKeywordRanks] = Bytes(tables.keyword_ranks);
  contents[kGlobRules] = Bytes(tables.glob_rules);

  // Each table given back once written: an image built in memory is then
  // held about once, not beside all of its tables.
  auto release = [&](uint32_t t) {
    switch (t) {
      case kHostSlots:
        host_slots_ = ZeroedArray<HostSlot>();
        break;
      case kHostNames:
        std::string().swap(names_);
        break;
      case kPathNodes:
        std::vector<PathNode>().swap(tables.path_nodes);
        break;
      case kPathEdges:
        std::vector<PathEdge>().swap(tables.path_edges);
        break;
      case kPathLabels:
        std::string().swap(tables.path_labels);
        break;
      case kPlainRules:
        std::vector<PlainRule>().swap(tables.plain_rules);
        break;
      case kQueryRules:
        std::vector<QueryRule>().swap(tables.query_rules);
        break;
      case kConditions:
        std::vector<Condition>().swap(tables.conditions);
        break;
      case kAnchors:
        std::vector<Anchor>().swap(tables.anchors);
        break;
      case kQueryText:
        std::string().swap(tables.query_text);
        break;
      case kKeywordNodes:
        std::vector<KeywordNode>().swap(tables.keyword_nodes);
        break;
      case kKeywordBytes:
        std::vector<uint8_t>().swap(tables.keyword_bytes);
        break;
      case kKeywordRanks:
        std::vector<KeywordRanks>().swap(tables.keyword_ranks);
        break;
      case kGlobRules:
        std::vector<GlobRule>().swap(tables.glob_rules);
        break;
      default:
        break;
    }
  };
  // Every offset in the image must fit the records' 32 bits.
  uint64_t size = sizeof header;
  for (std::span<const std::byte> table : contents) size += table.size() + 7;
  Narrow(size);
  return WriteImage(header, contents, out, release);
}

}  // namespace pipkin::blocklist
