#ifndef PIPKIN_TESTS_ADDRESSCONTROL_REFERENCE_KEYWORD_SCANNER_H_
#define PIPKIN_TESTS_ADDRESSCONTROL_REFERENCE_KEYWORD_SCANNER_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pipkin::reference {

// Finds every keyword of a list inside a text in one pass, whatever the
// number of keywords (an Aho-Corasick automaton over bytes). Each keyword
// carries a rank; a scan reports the highest rank of the block keywords and
// of the exception keywords found, which is all the block list needs.
class ReferenceKeywordScanner {
 public:
  ReferenceKeywordScanner();

  // Keywords are matched byte for byte; the caller folds case beforehand.
  // An empty keyword is ignored.
  void Add(std::string_view keyword, bool exception, int64_t rank);
  // Ends the adding; Scan works only after it.
  void Build();

  bool empty() const { return nodes_.size() == 1; }

  // Raises `best_block` and `best_exception` to the rank of every keyword
  // found in `text`.
  void Scan(std::string_view text, int64_t& best_block,
            int64_t& best_exception) const;

 private:
  struct Edge {
    uint8_t byte;
    uint32_t target;
  };
  struct Node {
    uint32_t first_edge = 0;
    uint32_t edge_count = 0;
    uint32_t fail = 0;
    int64_t best_block = -1;
    int64_t best_exception = -1;
  };

  uint32_t Child(uint32_t node, uint8_t byte) const;
  uint32_t Next(uint32_t node, uint8_t byte) const;

  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::array<uint32_t, 256> root_next_{};
  // The trie's edges while keywords are being added, one list per node.
  std::vector<std::vector<Edge>> building_;
  bool built_ = false;
};

}  // namespace pipkin::reference

#endif  // PIPKIN_TESTS_ADDRESSCONTROL_REFERENCE_KEYWORD_SCANNER_H_
