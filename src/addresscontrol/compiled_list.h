#ifndef PIPKIN_ADDRESSCONTROL_COMPILED_LIST_H_
#define PIPKIN_ADDRESSCONTROL_COMPILED_LIST_H_

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "addresscontrol/compiled_list_format.h"

namespace pipkin::blocklist {

class CheckedAddress;
struct Verdict;

// What a check found, in the parts that two lists, each holding some of
// the entries of one list, can be joined from into the answer the one list
// would give: an entry that names a host outranks every keyword and "*"
// entry, and otherwise the best rank of each side wins, an exception a tie.
struct VerdictParts {
  bool damaged = false;
  bool host_matched = false;
  int64_t host_block = -1;
  int64_t host_exception = -1;
  // Of the keyword and "*" entries; only looked at when no host entry
  // matched.
  int64_t other_block = -1;
  int64_t other_exception = -1;

  bool Blocked() const {
    if (damaged) return true;
    if (host_matched) return host_block > host_exception;
    return std::max(host_block, other_block) >
           std::max(host_exception, other_exception);
  }
  // The parts of one list of both sides' entries.
  void Join(const VerdictParts& other) {
    damaged |= other.damaged;
    host_matched |= other.host_matched;
    host_block = std::max(host_block, other.host_block);
    host_exception = std::max(host_exception, other.host_exception);
    other_block = std::max(other_block, other.other_block);
    other_exception = std::max(other_exception, other.other_exception);
  }
};

// Which of an address's host suffixes a check reads the entries of.
class HostFilter {
 public:
  virtual ~HostFilter() = default;
  virtual bool Counts(std::string_view host) const = 0;
};

// The checks of a compiled block list image, read where the image lies.
// Every read is checked against the bounds of its table, and every walk
// through the image against what an image of its size written by the
// builder can ask for, so that an image that passed Open but holds
// nonsense reads nothing outside itself and costs a check no more than a
// sound one of its size could. A check that finds the image asking for
// more blocks: such an image is not one the builder wrote.
//
// Open checks the header and the sums of the blocks; each block is checked
// against its sum the first time a check reads it (from any thread), so
// that a large image is read only where checks go. A check that reads a
// block whose sum is wrong blocks, and so does every check after it: the
// list is Damaged(), and its owner must replace it.
class CompiledList {
 public:
  // Images up to this size are checked whole at Open: the first check
  // would have most of their pages read anyway (the kernel maps 64 KB
  // around each page that is touched).
  static constexpr uint64_t kCheckedWholeUpTo = uint64_t{64} << 10;

  // nullopt for bytes that are not a whole image of this format, or an
  // image up to `checked_whole_up_to` bytes with any byte changed.
  static std::optional<CompiledList> Open(
      std::span<const std::byte> image,
      uint64_t checked_whole_up_to = kCheckedWholeUpTo);

  // `steps`, when given, receives how many steps the check took through
  // the image: records read, probes and moves of the keyword automaton.
  bool IsBlocked(std::string_view address, uint64_t* steps = nullptr) const;

  // The check of IsBlocked, reading the entries of the host suffixes that
  // `counts_host` counts and, when `count_others`, the keyword and "*"
  // entries.
  VerdictParts Parts(std::string_view address, const HostFilter& counts_host,
                     bool count_others) const;

  // Whether a check found a block that is not as it was written.
  bool Damaged() const { return blocks_->Damaged(); }
  // Checks every block not checked yet; false when one is damaged. Reads
  // the whole image.
  bool CheckEveryBlock() const;

 private:
  // Reads what the list holds for one host (host_verdict.cpp).
  friend class HostScan;

  // Which blocks of the image have been found sound, shared by every
  // thread that checks.
  class Blocks {
   public:
    Blocks(std::span<const std::byte> image, const Header& header);
    // Whether `size` bytes at `at` in the image lie in sound blocks,
    // checking those not checked yet.
    bool Sound(uint64_t at, uint64_t size) const {
      uint64_t last = (at + size - 1) >> kBlockShift;
      for (uint64_t block = at >> kBlockShift; block <= last; ++block) {
        uint64_t word = sound_[block >> 6].load(std::memory_order_relaxed);
        if (!(word >> (block & 63) & 1) && !Check(block)) return false;
      }
      return true;
    }
    bool Damaged() const { return damaged_.load(std::memory_order_relaxed); }
    uint64_t count() const { return count_; }
    bool Check(uint64_t block) const;

   private:
    std::span<const std::byte> image_;
    uint64_t body_start_;
    uint64_t body_end_;
    uint64_t count_;
    std::unique_ptr<std::atomic<uint64_t>[]> sound_;
    mutable std::atomic<bool> damaged_ = false;
  };

  template <typename T>
  class View {
   public:
    View() = default;
    View(std::span<const std::byte> bytes, uint64_t at, const Blocks* blocks)
        : data_(bytes.data()),
          count_(bytes.size() / sizeof(T)),
          at_(at),
          blocks_(blocks) {}
    size_t size() const { return count_; }
    // For a loop that checks its blocks itself: the records' bytes, and
    // where they are in the image.
    const std::byte* data() const { return data_; }
    uint64_t at() const { return at_; }
    // Whether the records from `first` to `end` are in the table and in
    // sound blocks, checking the blocks not checked yet.
    bool Sound(size_t first, size_t end) const {
      return first >= end ||
             (end <= count_ && blocks_->Sound(at_ + first * sizeof(T),
                                              (end - first) * sizeof(T)));
    }
    // A record of a range found Sound, read with no check of its own.
    T Unchecked(size_t i) const {
      T value;
      std::memcpy(&value, data_ + i * sizeof(T), sizeof(T));
      return value;
    }
    // A record beyond the end, or in a damaged block, reads as all zeros.
    T operator[](size_t i) const {
      T value{};
      if (i < count_ && blocks_->Sound(at_ + i * sizeof(T), sizeof(T))) {
        std::memcpy(&value, data_ + i * sizeof(T), sizeof(T));
      }
      return value;
    }

   private:
    const std::byte* data_ = nullptr;
    size_t count_ = 0;
    uint64_t at_ = 0;  // where the table is in the image
    const Blocks* blocks_ = nullptr;
  };

  CompiledList() = default;

  template <typename CountsHost>
  VerdictParts Evaluate(std::string_view address, const CountsHost& counts_host,
                        bool count_others, uint64_t* steps) const;

  std::span<const std::byte> TableBytes(Table table) const;
  template <typename T>
  View<T> TableView(Table table) const {
    return View<T>(TableBytes(table), header_.tables[table].offset,
                   blocks_.get());
  }
  // Empty when the range is not inside the table or not sound.
  std::string_view Text(Table table, uint64_t offset, uint64_t size) const;

  const HostSlot* FindHost(std::string_view host, uint64_t hash, HostSlot& slot,
                           Verdict& verdict) const;
  uint32_t FindScheme(std::string_view scheme, Verdict& verdict) const;
  bool MatchHost(const HostSlot& slot, size_t name_size, bool full_host,
                 CheckedAddress& address, Verdict& verdict) const;
  bool MatchRules(uint32_t root, bool full_host, CheckedAddress& address,
                  Verdict& verdict) const;
  // `position`: the length of the node's path.
  bool MatchNode(const PathNode& node, size_t position, bool full_host,
                 CheckedAddress& address, Verdict& verdict) const;
  bool MatchGlobs(const PathNode& node, size_t position, bool full_host,
                  CheckedAddress& address, Verdict& verdict) const;
  bool QueryMatches(const QueryRule& rule, CheckedAddress& address) const;
  void ScanKeywords(CheckedAddress& address, Verdict& verdict) const;
  void Scan(std::string_view text, Verdict& verdict) const;
  std::pair<size_t, size_t> KeywordChildren(uint32_t node) const;
  // Out of Scan's loop, which then keeps its state in registers: the
  // child of `node` by `byte` among its children after the first, 0 when
  // there is none, kNoKeywordNode when their records are damaged.
  static constexpr uint32_t kNoKeywordNode = UINT32_MAX;
  [[gnu::noinline]] uint32_t LaterKeywordChild(uint32_t node,
                                               uint8_t byte) const;

  std::span<const std::byte> image_;
  Header header_{};
  // On the heap, where the views find it wherever the list is moved.
  std::unique_ptr<const Blocks> blocks_;
  View<HostSlot> host_slots_;
  View<PathNode> path_nodes_;
  View<PathEdge> path_edges_;
  View<PlainRule> plain_rules_;
  View<GlobRule> glob_rules_;
  View<QueryRule> query_rules_;
  View<Condition> conditions_;
  View<Anchor> anchors_;
  View<Scheme> schemes_;
  View<KeywordNode> keyword_nodes_;
  View<uint8_t> keyword_bytes_;
  View<KeywordRanks> keyword_ranks_;
  std::array<uint32_t, 256> root_next_{};
};

// For tests: whether checks may decide query conditions by the counts of
// the address's hashes (the default), which they do unless two texts of
// the address share a hash; false has every check decide them text by
// text, as it does then.
void SetQueryCountsForTesting(bool use);

}  // namespace pipkin::blocklist

#endif  // PIPKIN_ADDRESSCONTROL_COMPILED_LIST_H_
