/*
 * Matches many keywords in a single pass by first growing a byte trie and then freezing it into a
 * flat automaton. Add extends the trie through per-node edge lists; Build sorts these into one
 * shared array, drops the lists and computes the fail links, after which Add does nothing. Scan
 * then takes one Next step per byte and reads the ranks of the node it lands on. Nodes refer to
 * each other by index, with 0 as the root.
 */
#include "reference_keyword_scanner.h"

#include <algorithm>
#include <deque>

namespace pipkin::reference {

namespace {
constexpr uint32_t kNoChild = UINT32_MAX;
}  // namespace

ReferenceKeywordScanner::ReferenceKeywordScanner() : nodes_(1), building_(1) {}

void ReferenceKeywordScanner::Add(std::string_view keyword, bool exception,
                                  int64_t rank) {
  if (keyword.empty() || built_) return;
  uint32_t node = 0;
  for (char c : keyword) {
    auto byte = static_cast<uint8_t>(c);
    uint32_t next = kNoChild;
    for (const Edge& edge : building_[node]) {
      if (edge.byte == byte) {
        next = edge.target;
        break;
      }
    }
    if (next == kNoChild) {
      // The new node's index is the size before growth, and both vectors grow together so that one
      // index serves both.
      next = static_cast<uint32_t>(nodes_.size());
      nodes_.emplace_back();
      building_.emplace_back();
      building_[node].push_back(Edge{byte, next});
    }
    node = next;
  }
  // A keyword added twice keeps its higher rank: 3 and then 1 leaves 3. Block and exception ranks
  // stay apart, so one keyword can carry both.
  int64_t& best =
      exception ? nodes_[node].best_exception : nodes_[node].best_block;
  best = std::max(best, rank);
}

uint32_t ReferenceKeywordScanner::Child(uint32_t node, uint8_t byte) const {
  const Node& n = nodes_[node];
  const Edge* begin = edges_.data() + n.first_edge;
  const Edge* end = begin + n.edge_count;
  if (n.edge_count <= 8) {
    for (const Edge* edge = begin; edge != end; ++edge) {
      if (edge->byte == byte) return edge->target;
    }
    return kNoChild;
  }
  // The binary search relies on Build having sorted each node's edges by byte.
  const Edge* found = std::lower_bound(
      begin, end, byte, [](const Edge& e, uint8_t b) { return e.byte < b; });
  return found != end && found->byte == byte ? found->target : kNoChild;
}

// Falls back to ever shorter suffixes until one can be extended by the byte. With "ab" and "bc"
// added, "c" after "ab" fails over to "b" and reaches "bc". The loop ends because fail links lead
// to shallower nodes and the root answers for every byte, with 0 where it has no edge.
uint32_t ReferenceKeywordScanner::Next(uint32_t node, uint8_t byte) const {
  for (;;) {
    if (node == 0) return root_next_[byte];
    uint32_t child = Child(node, byte);
    if (child != kNoChild) return child;
    node = nodes_[node].fail;
  }
}

void ReferenceKeywordScanner::Build() {
  if (built_) return;
  built_ = true;
  // Lay the edges out flat, sorted, so that the fail links below can already
  // walk them with Next().
  edges_.reserve(nodes_.size() - 1);
  for (size_t node = 0; node < nodes_.size(); ++node) {
    std::vector<Edge>& children = building_[node];
    std::sort(children.begin(), children.end(),
              [](const Edge& a, const Edge& b) { return a.byte < b.byte; });
    nodes_[node].first_edge = static_cast<uint32_t>(edges_.size());
    nodes_[node].edge_count = static_cast<uint32_t>(children.size());
    edges_.insert(edges_.end(), children.begin(), children.end());
  }
  building_.clear();
  building_.shrink_to_fit();
  root_next_.fill(0);
  for (uint32_t i = 0; i < nodes_[0].edge_count; ++i) {
    const Edge& edge = edges_[nodes_[0].first_edge + i];
    root_next_[edge.byte] = edge.target;
  }
  // Breadth first, so that a node's fail target, which is shallower, is
  // complete before the node takes over its ranks.
  std::deque<uint32_t> queue;
  // Depth-one nodes keep fail 0; computed as below, each would become its own fail target and Next
  // could loop forever.
  for (uint32_t i = 0; i < nodes_[0].edge_count; ++i) {
    queue.push_back(edges_[nodes_[0].first_edge + i].target);
  }
  while (!queue.empty()) {
    uint32_t node = queue.front();
    queue.pop_front();
    const Node& parent = nodes_[node];
    for (uint32_t i = 0; i < parent.edge_count; ++i) {
      const Edge& edge = edges_[parent.first_edge + i];
      uint32_t fail = Next(nodes_[node].fail, edge.byte);
      Node& child = nodes_[edge.target];
      child.fail = fail;
      // Taking over the suffix's ranks spares Scan the walk along fail links: "abc" with rank 2
      // becomes 5 if "bc" has 5.
      child.best_block = std::max(child.best_block, nodes_[fail].best_block);
      child.best_exception =
          std::max(child.best_exception, nodes_[fail].best_exception);
      queue.push_back(edge.target);
    }
  }
}

void ReferenceKeywordScanner::Scan(std::string_view text, int64_t& best_block,
                                   int64_t& best_exception) const {
  if (!built_ || empty()) return;
  uint32_t node = 0;
  for (char c : text) {
    node = Next(node, static_cast<uint8_t>(c));
    const Node& n = nodes_[node];
    if (n.best_block > best_block) best_block = n.best_block;
    if (n.best_exception > best_exception) best_exception = n.best_exception;
  }
}

}  // namespace pipkin::reference
