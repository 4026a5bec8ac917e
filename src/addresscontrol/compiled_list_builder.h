#ifndef PIPKIN_ADDRESSCONTROL_COMPILED_LIST_BUILDER_H_
#define PIPKIN_ADDRESSCONTROL_COMPILED_LIST_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/compiled_list_format.h"

namespace pipkin::blocklist {

// Where an image goes: the tables in order, then the header, which belongs
// at the start.
class ImageOutput {
 public:
  virtual ~ImageOutput() = default;
  // Before the tables: the size of the whole image.
  virtual bool Begin(uint64_t image_size) = 0;
  virtual bool Write(std::span<const std::byte> bytes) = 0;
  virtual bool WriteHeader(const Header& header) = 0;
};

// An array of zeros that takes memory only where it is written: the host
// table is sized for every line of the list, most of which may be no host.
template <typename T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  explicit ZeroedArray(size_t size)
      : data_(static_cast<T*>(std::calloc(size, sizeof(T)))), size_(size) {
    if (!data_ && size != 0) throw std::bad_alloc();
  }
  ZeroedArray(ZeroedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ~ZeroedArray() { std::free(data_); }

  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  std::span<const std::byte> bytes() const {
    return std::as_bytes(std::span<const T>(data_, size_));
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

// Thrown once a compile would take more memory than its budget.
class OverBudget : public std::exception {
 public:
  explicit OverBudget(uint64_t budget) : budget_(budget) {}
  const char* what() const noexcept override {
    return "the block list's compile is over its memory budget";
  }
  uint64_t budget() const { return budget_; }

 private:
  uint64_t budget_;
};

// Collects a list's entries in the compact form of the image, then writes
// it. Running out of memory throws std::bad_alloc, a list too large for
// the image's 32-bit offsets throws std::length_error, and one whose
// compile would take more than its budget throws OverBudget; each way
// nothing usable was written.
class ImageBuilder final : public EntrySink {
 public:
  // `expected_lines` sizes the host table, so that it rarely grows;
  // `expected_bytes`, the size of the list's text, the room for host names,
  // which a list of hosts nearly fills.
  explicit ImageBuilder(size_t expected_lines, uint64_t expected_bytes = 0);

  // From here on, each entry added throws OverBudget once the peak the
  // compile would reach with the entries so far, and `held_elsewhere`
  // bytes that the reading of the list holds, passes `bytes`: a list past
  // it is refused while little of it is held, not once its tables are
  // being built.
  void set_memory_budget(uint64_t bytes, uint64_t held_elsewhere = 0) {
    budget_ = bytes;
    held_elsewhere_ = held_elsewhere;
    CheckBudget();
  }
  // The memory the compile takes at its peak, from building to writing,
  // should no entry be added: an estimate from the size of each table.
  uint64_t ProjectedPeak() const;

  void AddPlainHost(std::string_view host, bool exact, bool exception) override;
  void AddRule(std::string_view host, PatternRule& rule) override;
  void AddWildcardRule(PatternRule& rule) override;
  void AddLoneStar(bool exception) override;
  void AddKeyword(std::string_view folded, bool exception) override;

  // False when `out` failed. Call once, after every Add.
  bool Write(ImageOutput& out);

 private:
  struct BuildRule {
    uint32_t host;  // offset of its name in names_
    uint32_t key;   // offset in rule_text_: the fields, then the path...
    uint32_t key_size;
    uint32_t path_size;  // ... which starts kRuleFieldsSize bytes in
    int64_t rank;
  };
  struct BuildKeyword {
    uint32_t text;
    uint32_t size;
    bool exception;
  };
  struct Tables;

  // The host's slot; valid until the next insertion. A new host's name is
  // appended to names_, or was stored there already at `stored_at`.
  HostSlot& FindOrInsertHost(std::string_view host, uint64_t hash,
                             uint32_t stored_at = UINT32_MAX);
  void FlushPendingHosts();
  void RehashHosts(size_t size);
  std::string_view HostName(uint32_t name) const;
  void InsertRule(uint32_t host, PatternRule& rule);
  void ReserveRulesIfMost();
  void GrowRules();
  uint32_t SchemeId(const std::string& scheme);

  // Gives each host with rules its tree: (host name offset, root node).
  void BuildPaths(Tables& tables,
                  std::vector<std::pair<uint32_t, uint32_t>>& host_roots);
  void BuildKeywords(Tables& tables);
  std::string_view RuleKey(const BuildRule& rule) const {
    return std::string_view(rule_text_).substr(rule.key, rule.key_size);
  }
  void CheckBudgetAfter(const PatternRule& rule);
  void CheckBudget() const {
    if (ProjectedPeak() + held_elsewhere_ > budget_) throw OverBudget(budget_);
  }

  // The image's own host table, built in place. A host is known by the
  // offset of its name in names_, which no growth of the table changes.
  ZeroedArray<HostSlot> host_slots_;
  size_t host_count_ = 0;
  std::string names_;
  // Room reserved for names_ from the start: it takes memory only as it
  // is written, and names_ never grows by copying below it.
  size_t names_reserved_ = 0;
  // Plain hosts wait here in small batches, their slots fetched ahead:
  // inserting a million hosts is a million cache misses otherwise. Their
  // names are the last ones of names_ meanwhile, from pending_start_ on.
  struct PendingHost {
    uint64_t hash;
    uint32_t name;  // offset in names_
    uint8_t flags;
  };
  std::vector<PendingHost> pending_hosts_;
  size_t pending_start_ = 0;
  // Plain hosts added since the budget was last checked: the projection
  // costs more than adding one.
  uint32_t unchecked_hosts_ = 0;
  uint32_t unchecked_rules_ = 0;

  std::vector<BuildRule> rules_;
  // Room reserved once rules are most entries, taking memory only as it is
  // written, as for names_.
  size_t rules_reserved_ = 0;
  struct RuleSlot {
    uint32_t tag;   // the low half of the rule's hash
    uint32_t rule;  // 1 + rule index; 0: free
  };
  // Sized, as the host table, for every line to be a rule: it never grows
  // and so never hashes its rules again, and takes memory only where used.
  ZeroedArray<RuleSlot> rule_slots_;
  std::string rule_text_;
  size_t rule_text_reserved_ = 0;

  std::unordered_map<std::string, uint32_t> scheme_ids_;
  // By id - 1: the keys of scheme_ids_, which stay where they are.
  std::vector<const std::string*> schemes_;

  // What the list was sized from.
  size_t expected_lines_ = 0;
  uint64_t expected_bytes_ = 0;

  std::vector<BuildKeyword> keywords_;
  std::string keyword_text_;

  uint32_t flags_ = 0;

  uint64_t budget_ = UINT64_MAX;
  uint64_t held_elsewhere_ = 0;
  // What the tables still to be built grow with: the bytes of the keywords,
  // a node of the automaton each, and the query conditions of the rules.
  uint64_t keyword_bytes_ = 0;
  // The longest keyword's size: the automaton is built a depth at a time.
  uint64_t longest_keyword_ = 0;
  uint64_t conditions_ = 0;
};

}  // namespace pipkin::blocklist

#endif  // PIPKIN_ADDRESSCONTROL_COMPILED_LIST_BUILDER_H_
