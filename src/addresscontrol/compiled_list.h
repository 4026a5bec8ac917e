#ifndef PIPKIN_ADDRESSCONTROL_COMPILED_LIST_H_
#define PIPKIN_ADDRESSCONTROL_COMPILED_LIST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "addresscontrol/compiled_list_format.h"

namespace pipkin::blocklist {

class CheckedAddress;
struct Verdict;

// The checks of a compiled block list image, read where the image lies.
// Every read is checked against the bounds of its table, so that an image
// that passed Open but holds nonsense gives wrong answers at worst.
class CompiledList {
 public:
  // nullopt for bytes that are not a whole, unchanged image of this format.
  static std::optional<CompiledList> Open(std::span<const std::byte> image);

  bool IsBlocked(std::string_view address) const;

 private:
  // Reads what the list holds for one host (host_verdict.cpp).
  friend class HostScan;

  template <typename T>
  class View {
   public:
    View() = default;
    explicit View(std::span<const std::byte> bytes)
        : data_(bytes.data()), count_(bytes.size() / sizeof(T)) {}
    size_t size() const { return count_; }
    // A record beyond the end reads as all zeros.
    T operator[](size_t i) const {
      T value{};
      if (i < count_) std::memcpy(&value, data_ + i * sizeof(T), sizeof(T));
      return value;
    }

   private:
    const std::byte* data_ = nullptr;
    size_t count_ = 0;
  };

  CompiledList() = default;

  std::span<const std::byte> TableBytes(Table table) const;
  // Empty when the range is not inside the table.
  std::string_view Text(Table table, uint64_t offset, uint64_t size) const;

  const HostSlot* FindHost(std::string_view host, uint64_t hash,
                           HostSlot& slot) const;
  uint32_t FindScheme(std::string_view scheme) const;
  bool MatchHost(const HostSlot& slot, size_t name_size, bool full_host,
                 CheckedAddress& address, Verdict& verdict) const;
  bool MatchRules(uint32_t root, bool full_host, CheckedAddress& address,
                  Verdict& verdict) const;
  bool MatchNode(const PathNode& node, bool full_host, CheckedAddress& address,
                 Verdict& verdict) const;
  bool QueryMatches(const QueryRule& rule, CheckedAddress& address) const;
  void ScanKeywords(CheckedAddress& address, Verdict& verdict) const;
  void Scan(std::string_view text, Verdict& verdict) const;
  std::pair<size_t, size_t> KeywordChildren(uint32_t node) const;
  uint32_t NextKeywordNode(uint32_t node, uint8_t byte) const;

  std::span<const std::byte> image_;
  Header header_{};
  View<HostSlot> host_slots_;
  View<PathNode> path_nodes_;
  View<PathEdge> path_edges_;
  View<PlainRule> plain_rules_;
  View<QueryRule> query_rules_;
  View<Condition> conditions_;
  View<Anchor> anchors_;
  View<Scheme> schemes_;
  View<KeywordNode> keyword_nodes_;
  View<uint8_t> keyword_bytes_;
  View<KeywordRanks> keyword_ranks_;
  View<LongKeyword> long_keywords_;
  std::array<uint32_t, 256> root_next_{};
};

}  // namespace pipkin::blocklist

#endif  // PIPKIN_ADDRESSCONTROL_COMPILED_LIST_H_
