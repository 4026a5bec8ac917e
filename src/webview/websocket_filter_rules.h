#ifndef PIPKIN_WEBVIEW_WEBSOCKET_FILTER_RULES_H_
#define PIPKIN_WEBVIEW_WEBSOCKET_FILTER_RULES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "addresscontrol/block_list.h"

namespace pipkin {

// The engine's content filter, in its JSON form, refusing WebSockets to
// what the block list blocks. A worker's WebSocket passes neither the
// request check nor the guard in page worlds; this filter is what stops
// it. It holds one rule per listed host (or keyword, or host and path), and
// for a list that blocks everything, one rule for all with one exception
// per allowed host. A rule is kept only when the list compiled from the
// lines blocks the socket address it was made from (allows, for an
// exception), so that the filter never refuses what the list allows for a
// reason the list does not give.
//
// The engine compiles at most about 150,000 rules, and long before that
// compiling takes seconds: beyond `max_rules` the lines further down the
// list are left out.
struct WebSocketFilterRules {
  std::string json;
  size_t rules = 0;
  size_t left_out = 0;  // listed lines without a rule for want of room
};

struct WebSocketRuleTarget;

// The rules of a list given a line at a time, in the list's order, so that
// a long list is never held whole for them.
class WebSocketFilterRulesMaker {
 public:
  // Whether the list compiled from all the lines blocks `address`.
  using Probe = std::function<bool(std::string_view address)>;

  WebSocketFilterRulesMaker(Probe is_blocked, size_t max_rules);
  WebSocketFilterRulesMaker(const WebSocketFilterRulesMaker&) = delete;
  WebSocketFilterRulesMaker& operator=(const WebSocketFilterRulesMaker&) =
      delete;
  ~WebSocketFilterRulesMaker();

  void AddLine(std::string_view line);
  // Whether the room is full: no later line can make a rule, and the lines
  // are only counted.
  bool Full() const;
  WebSocketFilterRules Finish();

 private:
  Probe is_blocked_;
  size_t max_rules_;
  std::vector<WebSocketRuleTarget> blocks_;
  std::vector<WebSocketRuleTarget> exceptions_;
  size_t left_out_ = 0;
};

// The rules of `lines`, which `list` was compiled from.
WebSocketFilterRules MakeWebSocketFilterRules(
    const std::vector<std::string>& lines, const BlockList& list,
    size_t max_rules);

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_WEBSOCKET_FILTER_RULES_H_
