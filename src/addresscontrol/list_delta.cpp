#include "addresscontrol/list_delta.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/compiled_list.h"

namespace pipkin {
namespace {

using blocklist::PatternRule;

constexpr std::string_view kLineEnd = "\r\n";

// What a line names: the hosts of its entries, and whether it has a
// keyword or "*" entry.
class LineNames final : public blocklist::EntrySink {
 public:
  void AddPlainHost(std::string_view host, bool, bool) override {
    hosts.emplace_back(host);
  }
  void AddRule(std::string_view host, PatternRule&) override {
    hosts.emplace_back(host);
  }
  void AddWildcardRule(PatternRule&) override { others = true; }
  void AddLoneStar(bool) override { others = true; }
  void AddKeyword(std::string_view, bool) override { others = true; }

  void Read(std::string_view line) {
    hosts.clear();
    others = false;
    blocklist::ReadListLine(line, *this);
  }

  std::vector<std::string> hosts;
  bool others = false;
};

// The start of the line that `position` of `text` falls in.
size_t LineStart(std::string_view text, size_t position) {
  if (position < kLineEnd.size()) return 0;
  size_t end = text.rfind(kLineEnd, position - kLineEnd.size());
  return end == std::string_view::npos ? 0 : end + kLineEnd.size();
}

// How many bytes `a` and `b` begin with alike, compared a block at a time.
size_t CommonPrefix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  size_t size = std::min(a.size(), b.size());
  size_t at = 0;
  while (at + kBlock <= size &&
         std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) {
    at += kBlock;
  }
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

// Up to `most` lines from the start of `text`.
std::vector<std::string_view> FirstLines(std::string_view text, size_t most) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < most) {
    size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(text.size(), end + kLineEnd.size()));
  }
  return lines;
}

// The bytes of the first `count` of `lines`, which start `text`.
size_t BytesOf(std::string_view text,
               const std::vector<std::string_view>& lines, size_t count) {
  if (count == 0) return 0;
  const char* end = lines[count - 1].data() + lines[count - 1].size();
  return std::min(text.size(),
                  static_cast<size_t>(end - text.data()) + kLineEnd.size());
}

// The hosts of `hosts`, or those not of it.
class Filter final : public blocklist::HostFilter {
 public:
  Filter(const std::unordered_set<std::string_view>& hosts, bool inside)
      : hosts_(hosts), inside_(inside) {}
  bool Counts(std::string_view host) const override {
    return hosts_.contains(host) == inside_;
  }

 private:
  const std::unordered_set<std::string_view>& hosts_;
  bool inside_;
};

}  // namespace

std::optional<ListEdit> DiffListTexts(std::string_view before,
                                      std::string_view after,
                                      size_t most_lines) {
  ListEdit edit;
  for (;;) {
    // What both go on with alike, from the line the first difference is in.
    size_t common = CommonPrefix(before, after);
    if (common == before.size() && common == after.size()) return edit;
    size_t start = LineStart(before, common);
    before.remove_prefix(start);
    after.remove_prefix(start);
    // The nearest line the two meet again at, in a window that grows up to
    // as many lines as the edit may still take: every line before it on
    // either side is an edit.
    for (size_t window = 8;; window *= 8) {
      size_t left = most_lines - edit.size();
      size_t taken = std::min(window, left) + 1;
      std::vector<std::string_view> old_lines = FirstLines(before, taken);
      std::vector<std::string_view> new_lines = FirstLines(after, taken);
      std::unordered_map<std::string_view, size_t> new_at;
      for (size_t b = new_lines.size(); b-- > 0;) new_at[new_lines[b]] = b;
      size_t best = SIZE_MAX, removed = 0, added = 0;
      for (size_t a = 0; a < old_lines.size() && a < best; ++a) {
        auto found = new_at.find(old_lines[a]);
        if (found != new_at.end() && a + found->second < best) {
          best = a + found->second;
          removed = a;
          added = found->second;
        }
      }
      bool all_seen =
          BytesOf(before, old_lines, old_lines.size()) == before.size() &&
          BytesOf(after, new_lines, new_lines.size()) == after.size();
      if (best == SIZE_MAX && all_seen) {
        removed = old_lines.size();
        added = new_lines.size();
      } else if (best == SIZE_MAX) {
        if (taken > left) return std::nullopt;
        continue;
      }
      if (removed + added > left) return std::nullopt;
      edit.removed.insert(edit.removed.end(), old_lines.begin(),
                          old_lines.begin() + removed);
      edit.added.insert(edit.added.end(), new_lines.begin(),
                        new_lines.begin() + added);
      before.remove_prefix(BytesOf(before, old_lines, removed));
      after.remove_prefix(BytesOf(after, new_lines, added));
      break;
    }
  }
}

ListDelta::ListDelta(std::vector<std::string> lines,
                     std::vector<std::string> hosts, bool others,
                     BlockList list)
    : lines_(std::move(lines)),
      hosts_(std::move(hosts)),
      others_(others),
      list_(std::move(list)) {
  host_set_.insert(hosts_.begin(), hosts_.end());
}

std::optional<ListDelta> ListDelta::Make(const ListEdit& edit,
                                         const EditedLines& edited_lines,
                                         size_t most_lines) {
  try {
    LineNames names;
    std::unordered_set<std::string> removed_hosts;
    bool others = false;
    for (const std::string& line : edit.removed) {
      names.Read(line);
      removed_hosts.insert(names.hosts.begin(), names.hosts.end());
      others |= names.others;
    }
    auto answered_here = [&](const LineNames& line) {
      if (others && line.others) return true;
      return std::any_of(line.hosts.begin(), line.hosts.end(),
                         [&](const std::string& host) {
                           return removed_hosts.contains(host);
                         });
    };
    std::vector<std::string> lines;
    bool too_many = false;
    if (!removed_hosts.empty() || others) {
      // Every line of the edited list that speaks of what was removed, the
      // added ones among them.
      bool read = edited_lines([&](std::string_view line) {
        if (too_many) return;
        names.Read(line);
        if (!answered_here(names)) return;
        too_many = lines.size() >= most_lines;
        if (!too_many) lines.emplace_back(line);
      });
      if (!read || too_many) return std::nullopt;
    }
    for (const std::string& line : edit.added) {
      names.Read(line);
      if (answered_here(names)) continue;  // read above already
      if (lines.size() >= most_lines) return std::nullopt;
      lines.push_back(line);
    }
    return FromParts(
        std::move(lines),
        std::vector<std::string>(removed_hosts.begin(), removed_hosts.end()),
        others);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

std::optional<ListDelta> ListDelta::FromParts(std::vector<std::string> lines,
                                              std::vector<std::string> hosts,
                                              bool others) {
  BlockList list(lines);
  // A delta that could not be compiled: the whole list is, instead.
  if (list.blocks_everything()) return std::nullopt;
  return ListDelta(std::move(lines), std::move(hosts), others, std::move(list));
}

bool ListDelta::IsBlocked(const BlockList& base,
                          std::string_view address) const {
  if (base.blocks_everything()) return true;
  blocklist::VerdictParts parts;
  if (const blocklist::CompiledList* compiled = base.compiled_list()) {
    parts = compiled->Parts(address, Filter(host_set_, false), !others_);
  }
  if (const blocklist::CompiledList* compiled = list_.compiled_list()) {
    // Of the hosts it does not answer for alone, it holds only added
    // lines, which join the base's; of keywords and "*" likewise.
    static const std::unordered_set<std::string_view> kNone;
    parts.Join(compiled->Parts(address, Filter(kNone, false), true));
  }
  return parts.Blocked();
}

}  // namespace pipkin
