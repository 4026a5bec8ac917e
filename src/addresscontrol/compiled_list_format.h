#ifndef PIPKIN_ADDRESSCONTROL_COMPILED_LIST_FORMAT_H_
#define PIPKIN_ADDRESSCONTROL_COMPILED_LIST_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

// The compiled block list image: a header, then flat tables of fixed-size
// records that refer to each other by index and to text by offset, so that
// the image works wherever it is mapped. Every table starts at a multiple
// of kTableAlignment bytes, so that no record of 16 bytes or of a size
// that divides 16 lies across two blocks. Numbers are in the machine's byte
// order, which the header records.
//
// The tables are summed in blocks of kBlockSize bytes, and the sums follow
// them at the end of the image: a process that maps an image checks the
// header and the sums at once, and each block the first time a check reads
// it, so that only the pages its checks touch are ever read, and a byte
// changed anywhere is still found before it can change an answer.
namespace pipkin::blocklist {

constexpr char kImageMagic[8] = {'P', 'I', 'P', 'K', 'B', 'L', 'S', 'T'};
constexpr uint32_t kImageFormat = 8;
// A page on most machines, so that a block checked is a page read.
constexpr unsigned kBlockShift = 12;
constexpr uint64_t kBlockSize = uint64_t{1} << kBlockShift;
constexpr uint32_t kByteOrderMark = 0x01020304;
constexpr uint64_t kTableAlignment = 16;

enum Table : uint32_t {
  kHostSlots,     // HostSlot, open addressing on HostHash
  kHostNames,     // one length byte, then the canonical host
  kPathNodes,     // PathNode: one radix tree of paths per host
  kPathEdges,     // PathEdge, sorted by byte within a node
  kPathLabels,    // the text of the nodes' labels
  kPlainRules,    // PlainRule, sorted by scheme and port within a node
  kQueryRules,    // QueryRule
  kConditions,    // Condition, sorted by key hash within a rule
  kAnchors,       // Anchor, sorted by hash within a node
  kQueryText,     // keys and values of the conditions
  kSchemes,       // Scheme, sorted by hash: id = index + 1
  kSchemeText,    // the schemes' text
  kKeywordNodes,  // KeywordNode breadth first, and one more at the end
  kKeywordBytes,  // uint8_t: the byte that leads to each node
  kKeywordRanks,  // KeywordRanks; index 0 is "no keyword here"
  kGlobRules,     // GlobRule; their globs' text is in kPathLabels
  kTableCount
};

struct TableRef {
  uint64_t offset;
  uint64_t size;  // in bytes
};

enum HeaderFlags : uint32_t {
  kLoneStarBlock = 1,
  kLoneStarException = 2,
  kUnicodeKeywords = 4,
};

struct Header {
  char magic[8];
  uint32_t format;
  uint32_t byte_order;
  uint64_t image_size;
  // ImageChecksum of the block sums, then of this header with this field 0.
  uint64_t checksum;
  uint32_t flags;
  // 1 + the path node of the entries on the host "*"; 0: none.
  uint32_t wildcard_root;
  TableRef tables[kTableCount];
  // BlockSum of each block, one uint64_t each, at the end of the image.
  // Block i holds the bytes from i * kBlockSize to (i + 1) * kBlockSize
  // that lie between the header's end and this table's offset: the
  // tables and their padding.
  TableRef block_sums;
  // 0; the tables after the header then start at a multiple of
  // kTableAlignment.
  uint64_t reserved;
};
static_assert(sizeof(Header) % kTableAlignment == 0);

// How many blocks the bytes up to `body_end` make.
inline uint64_t BlockCount(uint64_t body_end) {
  return (body_end + kBlockSize - 1) >> kBlockShift;
}

// The plain host entries are flags on the host's slot; only entries with
// more need rules.
enum HostFlags : uint32_t {
  kBlockSubdomains = 1,
  kBlockExact = 2,
  kAllowSubdomains = 4,
  kAllowExact = 8,
};
constexpr uint32_t kHostFlagBits = 4;

struct HostSlot {
  uint32_t tag;   // low half of the host hash, with bit 0 set; 0: free slot
  uint32_t name;  // offset in kHostNames
  uint32_t info;  // HostFlags | (1 + the root path node) << kHostFlagBits
};

struct PathNode {
  uint32_t label;  // offset in kPathLabels of the text from the parent on
  uint32_t label_size;
  uint32_t first_edge;
  uint32_t edge_count;
  uint32_t first_plain;
  uint32_t plain_count;
  uint32_t first_anchor;
  uint32_t anchor_count;
  uint32_t first_glob;
  uint32_t glob_count;
};

struct PathEdge {
  uint32_t byte;  // the first byte of the child's label
  uint32_t node;
};

enum RuleFlags : uint32_t {
  kRuleException = 1,
  kRuleExact = 2,
  kRuleGlob = 4,  // only while the list is built
};

struct PlainRule {
  uint32_t scheme;  // 0: the schemes an entry without one stands for
  int32_t port;     // 0: any
  uint32_t flags;
  uint32_t reserved;
  int64_t rank;
};

struct QueryRule {
  uint32_t scheme;
  int32_t port;
  uint32_t flags;
  uint32_t first_condition;
  uint32_t condition_count;
  uint32_t reserved;
  int64_t rank;
};

// The hash of a query key (`seed` 0) or value (`seed` its key's hash),
// eight bytes at a time: a check hashes every token of the address, and
// a query may hold tens of thousands. Bytes up to `readable` may be read
// beyond the text's end, as a word, when it is given.
inline uint64_t QueryHash(std::string_view text, uint64_t seed = 0,
                          const char* readable = nullptr) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const char* p = text.data();
  size_t left = text.size();
  uint64_t hash = (seed ^ left) * kMultiplier;
  auto mix = [&](uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  };
  for (; left >= 8; left -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  if (left != 0) {
    uint64_t word = 0;
    if (readable != nullptr && readable - p >= 8) {
      std::memcpy(&word, p, 8);
      // The text's bytes only: the first `left` of the word.
      uint64_t mask = ~uint64_t{0} >> (64 - 8 * left);
      if constexpr (std::endian::native == std::endian::big) {
        mask = ~uint64_t{0} << (64 - 8 * left);
      }
      word &= mask;
    } else {
      std::memcpy(&word, p, left);
    }
    mix(word);
  }
  hash ^= hash >> 32;
  hash *= 0xD6E8FEB86659FD93ull;
  hash ^= hash >> 32;
  return hash;
}

struct Condition {
  uint64_t key_hash;    // QueryHash(key)
  uint64_t value_hash;  // QueryHash(value, key_hash)
  uint32_t key;         // offsets in kQueryText
  uint32_t key_size;
  uint32_t value;
  uint32_t value_size;
  uint32_t kind;  // ConditionKind
  uint32_t reserved;
};

// A rule of an adblock line with wildcards: its node holds the path up to
// the first of them, and GlobMatches says whether the rest fits.
struct GlobRule {
  uint32_t scheme;
  int32_t port;
  uint32_t flags;
  uint32_t glob;  // offset in kPathLabels
  uint32_t glob_size;
  uint32_t reserved;
  int64_t rank;
};

// A query rule is found through one of its conditions: a "key=value" one by
// the pair's hash, otherwise by the key's.
struct Anchor {
  uint64_t hash;
  uint32_t rule;
  // For an exception whose conditions of the anchor's key are all
  // "key=value": how many they are, the most distinct values of that key
  // it can allow; an address that gives the key more is refused before
  // the rule is read. 0: no such bound.
  uint32_t most_values;
};

struct Scheme {
  uint64_t hash;  // TextHash(scheme)
  uint32_t text;
  uint32_t size;
};

// Keywords: an Aho-Corasick automaton over their whole length, so that a
// scan takes each byte of the text once, however long the keywords and
// however often the text repeats their start. The nodes are numbered
// breadth first, children in byte order, so that a node's children are the
// nodes from its first_child to the next node's, and the shallow nodes that
// every check walks through lie together.
struct KeywordNode {
  uint32_t first_child;
  // The fail target, and flags above it (KeywordNodeFlags): whether the
  // node has children, and more than one, are told without the next
  // node's record.
  uint32_t fail;
  // The index in kKeywordRanks, shifted up by 8 bits for the byte that
  // leads to the first child (0 without one): deep in a long keyword a
  // node has one child, and a scan passes it reading no other record.
  uint32_t ranks;
  // The fail target's first child, when the byte that leads to it leads
  // from this node to none of its own children (0: none). A long run of
  // one pattern, which fails from the end of a keyword to the same next
  // byte at every turn, is then scanned one record a byte rather than two.
  uint32_t fail_child;
};
enum KeywordNodeFlags : uint32_t {
  kKeywordChildren = uint32_t{1} << 31,
  kKeywordSeveralChildren = uint32_t{1} << 30,
};
constexpr uint32_t kKeywordFailMask = kKeywordSeveralChildren - 1;
constexpr uint32_t kMostKeywordRanks = uint32_t{1} << 24;
inline uint32_t FailOf(const KeywordNode& node) {
  return node.fail & kKeywordFailMask;
}
inline uint32_t RanksOf(const KeywordNode& node) { return node.ranks >> 8; }
inline uint8_t FirstChildByte(const KeywordNode& node) {
  return static_cast<uint8_t>(node.ranks);
}

// The best ranks of the keywords that end at a node, its own and those
// its fail links lead to.
struct KeywordRanks {
  int64_t block;  // -1: none
  int64_t exception;
};

// Where a hash starts its probe in an open-addressing table of `size`
// slots, and the tag a host slot keeps of it (never 0, a free slot's).
inline size_t SlotIndex(uint64_t hash, size_t size) {
  return static_cast<size_t>((static_cast<unsigned __int128>(hash) * size) >>
                             64);
}
inline uint32_t HostTag(uint64_t hash) {
  return static_cast<uint32_t>(hash) | 1;
}

// A fast checksum of whole 8-byte words, four lanes at a time. Any change
// of one byte changes it.
class ImageChecksum {
 public:
  void Add(std::span<const std::byte> bytes);
  uint64_t Finish() const;

 private:
  void AddWord(uint64_t word);

  uint64_t lanes_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                        0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
  unsigned lane_ = 0;
  uint64_t words_ = 0;
  std::byte pending_[8] = {};
  unsigned pending_size_ = 0;
};

// The sum of block `index`, whose bytes are `bytes`: a block moved to
// another place does not keep its sum.
uint64_t BlockSum(uint64_t index, std::span<const std::byte> bytes);

// The block sums of the bytes of an image given in order, from `at` on
// (the header's end): for a writer that writes the tables as they come.
class BlockSums {
 public:
  explicit BlockSums(uint64_t at);
  void Add(std::span<const std::byte> bytes);
  // The sum of each block, the last one cut short included.
  std::vector<uint64_t> Finish();

 private:
  void EndBlock();

  uint64_t at_;
  ImageChecksum block_;
  std::vector<uint64_t> sums_;
};

// Whether `header` is one of this format, for an image of `image_size`
// bytes whose tables and block sums lie where they must.
bool HeaderFits(const Header& header, uint64_t image_size);
// The checksum that `header` must hold, for the block sums `sums`.
uint64_t HeaderChecksum(Header header, std::span<const std::byte> sums);

class ImageOutput;

// Writes the image of `contents`, the tables in order, to `out`: each
// table after the last at a multiple of 8 bytes, then the block sums, then
// `header` with its tables, sizes and checksum filled in. `written` is
// told the index of each table once it is out, so that the caller can give
// its memory back before the next is written.
bool WriteImage(
    Header header,
    std::span<const std::span<const std::byte>, kTableCount> contents,
    ImageOutput& out, const std::function<void(uint32_t)>& written = {});

}  // namespace pipkin::blocklist

#endif  // PIPKIN_ADDRESSCONTROL_COMPILED_LIST_FORMAT_H_
