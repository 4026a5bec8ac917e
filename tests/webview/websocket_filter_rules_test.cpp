#include "webview/websocket_filter_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pipkin {
namespace {

// The url-filters of the rules, in order, "+" in front of an exception's.
std::vector<std::string> Filters(const std::string& json) {
  std::vector<std::string> filters;
  const std::string key = R"("url-filter":")";
  for (size_t at = json.find(key); at != std::string::npos;
       at = json.find(key, at + 1)) {
    size_t begin = at + key.size();
    std::string filter = json.substr(begin, json.find('"', begin) - begin);
    size_t action = json.find(R"("type":")", begin) + 8;
    bool exception = json.compare(action, 9, "ignore-pr") == 0;
    filters.push_back((exception ? "+" : "") + filter);
  }
  return filters;
}

WebSocketFilterRules RulesFor(const std::vector<std::string>& lines,
                              size_t max_rules = 100) {
  return MakeWebSocketFilterRules(lines, BlockList(lines), max_rules);
}

TEST(WebSocketFilterRulesTest, OneRulePerListedHostKeywordOrPath) {
  const std::string kHost = R"(^wss?://([^/?#]*[.@])?)";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> filters;
  };
  const Case kCases[] = {
      {"plain host", {"Bad.Example"}, {kHost + R"(bad\\.example[:/])"}},
      {"host and port",
       {"127.0.0.1:8080"},
       {kHost + R"(127\\.0\\.0\\.1:8080/)"}},
      {"host and path",
       {"bad.example/chat/"},
       {kHost + R"(bad\\.example(:[0-9]*)?/chat/)"}},
      {"hosts file",
       {"0.0.0.0 a.example b.example # ads"},
       {kHost + R"(a\\.example[:/])", kHost + R"(b\\.example[:/])"}},
      {"adblock", {"||ads.example^"}, {kHost + R"(ads\\.example[:/])"}},
      {"keyword", {"games"}, {"games"}},
      {"comments and blanks", {"# note", "! note", "", "   "}, {}},
      {"allow-only",
       {"*", "@@good.example"},
       {".*", "+" + kHost + R"(good\\.example[:/])"}},
      // The list blocks no socket there: a rule would refuse too much.
      {"other scheme only", {"http://bad.example/"}, {}},
      // A socket's own scheme: the rule holds to it, as the entry does.
      {"ws scheme",
       {"ws://bad.example/chat"},
       {R"(^ws://([^/?#]*[.@])?bad\\.example(:[0-9]*)?/chat)"}},
      {"wss scheme",
       {"WSS://bad.example"},
       {R"(^wss://([^/?#]*[.@])?bad\\.example[:/])"}},
      {"IPv6 hosts file",
       {"::0 a.example", "fe80::1%lo0 b.example"},
       {kHost + R"(a\\.example[:/])", kHost + R"(b\\.example[:/])"}},
      // The list blocks some paths of the host only, none a rule can name.
      {"adblock wildcard path", {"||bad.example^*/chat"}, {}},
      {"exception the list overrules",
       {"bad.example", "@@bad.example/x"},
       {kHost + R"(bad\\.example[:/])",
        "+" + kHost + R"(bad\\.example(:[0-9]*)?/x)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WebSocketFilterRules rules = RulesFor(c.lines);
    EXPECT_EQ(Filters(rules.json), c.filters) << rules.json;
    EXPECT_EQ(rules.rules, c.filters.size());
    EXPECT_EQ(rules.left_out, 0u);
  }
}

TEST(WebSocketFilterRulesTest,
     LongListKeepsItsExceptionsAndCountsWhatIsLeftOut) {
  std::vector<std::string> lines = {"@@ok.host1.example"};
  for (int i = 0; i < 10; ++i)
    lines.push_back("host" + std::to_string(i) + ".example");
  WebSocketFilterRules rules = RulesFor(lines, 4);
  std::vector<std::string> filters = Filters(rules.json);
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(filters.back().front(), '+');
  EXPECT_EQ(rules.rules, 4u);
  EXPECT_EQ(rules.left_out, 7u);
}

// Lines past the room are counted, never asked of the list: a list of
// millions of lines costs no more checks than one that fills the room.
TEST(WebSocketFilterRulesTest, AsksTheListOnlyWhileThereIsRoom) {
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) {
    lines.push_back("host" + std::to_string(i) + ".example");
    lines.push_back("@@ok.host" + std::to_string(i) + ".example");
  }
  BlockList list(lines);
  size_t asked = 0;
  WebSocketFilterRulesMaker maker(
      [&](std::string_view address) {
        ++asked;
        return list.IsBlocked(address);
      },
      10);
  for (const std::string& line : lines) maker.AddLine(line);
  EXPECT_TRUE(maker.Full());
  EXPECT_EQ(asked, 15u);  // 10 blocks and 5 exceptions
  WebSocketFilterRules rules = maker.Finish();
  EXPECT_EQ(rules.rules, 10u);
  EXPECT_EQ(rules.left_out, 995u);
  std::vector<std::string> filters = Filters(rules.json);
  EXPECT_EQ(filters[4].front(), '^');
  EXPECT_EQ(filters[5].front(), '+');
  EXPECT_EQ(rules.json, MakeWebSocketFilterRules(lines, list, 10).json);
}

}  // namespace
}  // namespace pipkin
