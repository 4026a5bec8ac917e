#include "webview/websocket_filter_rules.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/canonical_address.h"

namespace pipkin {

// What one line names, as far as sockets go.
struct WebSocketRuleTarget {
  enum class Kind { kEverything, kKeyword, kHost } kind;
  std::string text;    // the keyword, or the canonical host
  std::string port;    // when the entry gives one
  std::string path;    // a path prefix after the host, if any
  std::string scheme;  // "ws" or "wss" when the entry gives one; else both
};

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Text for a url-filter, which reads a regular expression: ASCII only,
// JSON-escaped too.
bool AppendLiteral(std::string& out, std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        static_cast<unsigned char>(c) >= 0x80 || c == '"') {
      return false;
    }
    if (std::string_view(".*+?()[]{}^$|\\").find(c) != std::string_view::npos) {
      out += "\\\\";
    }
    out += c;
  }
  return true;
}

bool IsKeyword(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ascii_word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ascii_word) return false;
  }
  return true;
}

// The digits after the last ":" of an entry's authority, if that is where
// they stand: a port the parent wrote, not the scheme's default.
std::string StatedPort(std::string_view authority) {
  size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos ||
      authority.find(']', colon) != std::string_view::npos) {
    return {};
  }
  std::string_view digits = authority.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return {};
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(digits);
}

using Target = WebSocketRuleTarget;

void AddHost(std::vector<Target>& targets, std::string_view host,
             std::string_view path) {
  std::string canonical;
  if (host.empty() || !CanonicalizeHost(host, canonical)) return;
  targets.push_back(
      {Target::Kind::kHost, canonical, "", std::string(path), ""});
}

std::vector<Target> TargetsOf(std::string_view entry) {
  std::vector<Target> targets;
  if (entry == "*") {
    targets.push_back({Target::Kind::kEverything, "", "", "", ""});
  } else if (entry.substr(0, 2) == "||") {
    std::string_view rest = entry.substr(2);
    size_t end = rest.find_first_of("^$|/");
    std::string_view path;
    if (end != std::string_view::npos && rest[end] == '/') {
      path = rest.substr(end, rest.find_first_of("^$|", end) - end);
    }
    AddHost(targets, rest.substr(0, end), path);
  } else if (size_t blank = entry.find_first_of(" \t");
             blank != std::string_view::npos &&
             blocklist::IsHostsFileAddress(entry.substr(0, blank))) {
    // A hosts-file line: every name after the address.
    std::string_view names = entry.substr(blank);
    names = names.substr(0, names.find('#'));
    while (!(names = Trimmed(names)).empty()) {
      size_t end = names.find_first_of(" \t");
      AddHost(targets, names.substr(0, end), "");
      if (end == std::string_view::npos) break;
      names.remove_prefix(end);
    }
  } else if (IsKeyword(entry)) {
    targets.push_back({Target::Kind::kKeyword, std::string(entry), "", "", ""});
  } else {
    AddressParts parts = SplitAddress(entry);
    if (parts.has_authority && !parts.host.empty() && parts.host != "*") {
      std::string_view path = parts.raw_path();
      // An entry that names a socket's scheme holds for that one only.
      bool socket_scheme = (parts.scheme == "ws" || parts.scheme == "wss") &&
                           StartsWithNoCase(entry, parts.scheme + ":");
      targets.push_back({Target::Kind::kHost, parts.host,
                         StatedPort(parts.text.substr(0, parts.path_begin)),
                         std::string(path == "/" ? "" : path),
                         socket_scheme ? parts.scheme : ""});
    }
  }
  return targets;
}

// The socket address a rule stands for, asked of the list to confirm it.
std::string ProbeOf(const Target& target) {
  switch (target.kind) {
    case Target::Kind::kEverything:
      return "wss://unlisted-host.invalid/";
    case Target::Kind::kKeyword:
      return "wss://unlisted-host.invalid/" + target.text;
    case Target::Kind::kHost:
      return (target.scheme.empty() ? "wss" : target.scheme) + "://" +
             target.text + (target.port.empty() ? "" : ":" + target.port) +
             (target.path.empty() ? "/" : target.path);
  }
  return {};
}

// One rule; false when the target cannot be written as a url-filter.
bool AppendRule(std::string& json, const Target& target, bool exception) {
  std::string filter;
  switch (target.kind) {
    case Target::Kind::kEverything:
      filter = ".*";
      break;
    case Target::Kind::kKeyword:
      if (!AppendLiteral(filter, target.text)) return false;
      break;
    case Target::Kind::kHost:
      // The host and its subdomains, whatever the port or user name.
      filter = "^" + (target.scheme.empty() ? "wss?" : target.scheme) +
               "://([^/?#]*[.@])?";
      if (!AppendLiteral(filter, target.text)) return false;
      if (!target.port.empty()) {
        filter += ":" + target.port + "/";
      } else {
        filter += target.path.empty() ? "[:/]" : "(:[0-9]*)?/";
      }
      if (!target.path.empty() &&
          !AppendLiteral(filter, target.path.substr(1))) {
        return false;
      }
      break;
  }
  if (json.size() > 1) json += ',';
  json += R"({"trigger":{"url-filter":")" + filter +
          R"(","resource-type":["websocket"]},"action":{"type":")" +
          (exception ? "ignore-previous-rules" : "block") + "\"}}";
  return true;
}

}  // namespace

WebSocketFilterRulesMaker::WebSocketFilterRulesMaker(Probe is_blocked,
                                                     size_t max_rules)
    : is_blocked_(std::move(is_blocked)), max_rules_(max_rules) {}

WebSocketFilterRulesMaker::~WebSocketFilterRulesMaker() = default;

bool WebSocketFilterRulesMaker::Full() const {
  return blocks_.size() >= max_rules_ && exceptions_.size() >= max_rules_ / 2;
}

void WebSocketFilterRulesMaker::AddLine(std::string_view line) {
  std::string_view entry = Trimmed(line);
  if (entry.empty() || entry.front() == '#' || entry.front() == '!') return;
  bool exception = entry.substr(0, 2) == "@@";
  if (exception) entry.remove_prefix(2);
  // Past the room for blocks, what is left of a long list is only counted,
  // not checked: checking a million lines takes seconds. Exceptions never
  // get more than half the room, so those past it are not checked either.
  if (!exception && blocks_.size() >= max_rules_) {
    ++left_out_;
    return;
  }
  if (exception && exceptions_.size() >= max_rules_ / 2) return;
  for (Target& target : TargetsOf(entry)) {
    // An exception that the list overrules, or an entry another one
    // excepts, makes no rule.
    if (is_blocked_(ProbeOf(target)) == exception) continue;
    if (exception) {
      // Only exceptions that make a rule take room: those after them would
      // otherwise be left out for the want of room they never used.
      std::string scratch;
      if (!AppendRule(scratch, target, true)) continue;
      exceptions_.push_back(std::move(target));
    } else {
      blocks_.push_back(std::move(target));
    }
  }
}

WebSocketFilterRules WebSocketFilterRulesMaker::Finish() {
  WebSocketFilterRules result;
  result.left_out = left_out_;
  result.json = "[";
  // Exceptions come last, so that they cancel the rules before them; they
  // keep room first, since a block without its exception refuses too much.
  size_t exception_room = std::min(exceptions_.size(), max_rules_ / 2);
  size_t block_room = max_rules_ - exception_room;
  for (const Target& target : blocks_) {
    if (result.rules == block_room) {
      ++result.left_out;
      continue;
    }
    if (AppendRule(result.json, target, false)) ++result.rules;
  }
  size_t exception_rules = 0;
  for (const Target& target : exceptions_) {
    if (exception_rules == exception_room) break;
    if (AppendRule(result.json, target, true)) ++exception_rules;
  }
  result.rules += exception_rules;
  result.json += "]";
  return result;
}

WebSocketFilterRules MakeWebSocketFilterRules(
    const std::vector<std::string>& lines, const BlockList& list,
    size_t max_rules) {
  WebSocketFilterRulesMaker maker(
      [&list](std::string_view address) { return list.IsBlocked(address); },
      max_rules);
  for (const std::string& line : lines) maker.AddLine(line);
  return maker.Finish();
}

}  // namespace pipkin
