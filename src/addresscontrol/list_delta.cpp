#include "addresscontrol/list_delta.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/compiled_list.h"
#include "storage/text_encoding.h"

namespace pipkin {
namespace {

using blocklist::PatternRule;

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
  if (position == 0) return 0;
  size_t end = text.rfind('\n', position - 1);
  return end == std::string_view::npos ? 0 : end + 1;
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

struct Line {
  std::string_view text;  // without its line end
  size_t bytes = 0;       // with it
};

// Up to `most` lines from the start of `text`; false when one of them
// holds a CR that ends no line, which only a reading of the whole file cuts
// as the compile does.
bool FirstLines(std::string_view text, size_t most, std::vector<Line>& lines) {
  lines.clear();
  while (!text.empty() && lines.size() < most) {
    size_t end = text.find('\n');
    Line line{text.substr(0, end),
              end == std::string_view::npos ? text.size() : end + 1};
    if (line.text.ends_with('\r')) line.text.remove_suffix(1);
    if (line.text.find('\r') != std::string_view::npos) return false;
    lines.push_back(line);
    text.remove_prefix(line.bytes);
  }
  return true;
}

size_t BytesOf(const std::vector<Line>& lines, size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += lines[i].bytes;
  return bytes;
}

// Whether `host` is a name that a line can only give when it holds it, in
// any case: not an address (whose forms differ: "0x7f.1" is 127.0.0.1),
// nor the empty host.
bool IsSpelledOut(std::string_view host) {
  if (host.empty() || host.front() == '[') return false;
  for (char c : host) {
    bool name_byte = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_';
    if (!name_byte) return false;
  }
  std::string_view last = host.substr(host.rfind('.') + 1);
  if (last.empty() || last.starts_with("0x")) return false;
  return last.find_first_not_of("0123456789") != std::string_view::npos;
}

// The bytes that can make a line name a host it does not spell out in
// lower case: capitals, escapes, bytes beyond ASCII (names in other
// scripts), control bytes that an address drops; and CR, which ends a line
// only before LF here.
struct RespellingBytes {
  constexpr RespellingBytes() {
    for (int byte = 0; byte < 256; ++byte) {
      may[byte] = (byte >= 'A' && byte <= 'Z') || byte == '%' || byte >= 0x80 ||
                  (byte < 0x20 && byte != '\n');
    }
  }
  bool may[256] = {};
};
constexpr RespellingBytes kRespelling;

// Up to so many removed hosts, each is searched for in the whole text.
constexpr size_t kMostHostsSearchedAlone = 4;

// The starts of the lines of `text` (ended by LF or CR LF) that may name
// one of `hosts`, all spelled out: those that hold one, and those with
// bytes that may respell one. False when a CR ends a line alone: only a
// reading of the whole cuts such a text into the compile's lines.
bool LinesThatMayName(std::string_view text,
                      const std::unordered_set<std::string>& hosts,
                      std::vector<size_t>& starts) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<uint8_t>(text[i]);
    if (!kRespelling.may[byte]) continue;
    if (byte == '\r' && i + 1 < text.size()) {
      if (text[i + 1] != '\n') return false;
      continue;
    }
    starts.push_back(LineStart(text, i));
  }
  if (hosts.size() <= kMostHostsSearchedAlone) {
    for (const std::string& host : hosts) {
      for (size_t at = 0; at + host.size() <= text.size();) {
        const void* found = memmem(text.data() + at, text.size() - at,
                                   host.data(), host.size());
        if (!found) break;
        size_t position = static_cast<const char*>(found) - text.data();
        starts.push_back(LineStart(text, position));
        size_t next = text.find('\n', position);
        at = next == std::string_view::npos ? text.size() : next + 1;
      }
    }
  } else {
    // A line names a host in a run of name bytes, of which it may drop
    // labels in front ("www.") and dots at the end: each run's suffixes
    // that begin at a label are looked up, their hashes found in one pass
    // from its end.
    std::unordered_set<uint64_t> hashes;
    for (const std::string& host : hosts)
      hashes.insert(blocklist::HostHash(host));
    auto is_name_byte = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
             c == '-' || c == '_';
    };
    size_t end = text.size();
    while (end > 0) {
      while (end > 0 && !is_name_byte(text[end - 1])) --end;
      while (end > 0 && text[end - 1] == '.') --end;
      uint64_t hash = blocklist::kFnvOffset;
      size_t i = end;
      for (; i > 0 && is_name_byte(text[i - 1]); --i) {
        hash = blocklist::HashStep(hash, text[i - 1]);
        bool at_label =
            i == 1 || text[i - 2] == '.' || !is_name_byte(text[i - 2]);
        if (at_label && hashes.contains(blocklist::FinishHash(hash))) {
          starts.push_back(LineStart(text, i - 1));
        }
      }
      end = i;
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return true;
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
  std::vector<Line> old_lines, new_lines;
  std::unordered_map<std::string_view, size_t> new_at;
  for (;;) {
    // What both go on with alike, from the line the first difference is in.
    size_t common = CommonPrefix(before, after);
    if (common == before.size() && common == after.size()) return edit;
    size_t start = LineStart(before, common);
    before.remove_prefix(start);
    after.remove_prefix(start);
    // The nearest lines the two meet again at, in a window that grows up
    // to as many lines as the edit may still take: every line before them
    // on either side is an edit.
    for (size_t window = 8;; window *= 8) {
      size_t left = most_lines - edit.size();
      size_t taken = std::min(window, left) + 1;
      if (!FirstLines(before, taken, old_lines) ||
          !FirstLines(after, taken, new_lines)) {
        return std::nullopt;
      }
      new_at.clear();
      for (size_t b = new_lines.size(); b-- > 0;) new_at[new_lines[b].text] = b;
      size_t best = SIZE_MAX, removed = 0, added = 0;
      for (size_t a = 0; a < old_lines.size() && a < best; ++a) {
        auto found = new_at.find(old_lines[a].text);
        if (found != new_at.end() && a + found->second < best) {
          best = a + found->second;
          removed = a;
          added = found->second;
        }
      }
      size_t old_bytes = 0, new_bytes = 0;
      if (best != SIZE_MAX) {
        // The lines met at are passed too: they may differ in their line
        // ends alone.
        old_bytes = BytesOf(old_lines, removed + 1);
        new_bytes = BytesOf(new_lines, added + 1);
      } else if (BytesOf(old_lines, old_lines.size()) == before.size() &&
                 BytesOf(new_lines, new_lines.size()) == after.size()) {
        removed = old_lines.size();
        added = new_lines.size();
        old_bytes = before.size();
        new_bytes = after.size();
      } else if (taken > left) {
        return std::nullopt;
      } else {
        continue;
      }
      if (removed + added > left) return std::nullopt;
      for (size_t i = 0; i < removed; ++i)
        edit.removed.emplace_back(old_lines[i].text);
      for (size_t i = 0; i < added; ++i)
        edit.added.emplace_back(new_lines[i].text);
      before.remove_prefix(old_bytes);
      after.remove_prefix(new_bytes);
      break;
    }
  }
}

std::optional<ListFileVersion> ListFileVersion::Open(
    const std::string& path, const ListFileState& state) {
  if (!state.IsRegular()) return std::nullopt;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  ListFileVersion version(fd, state);
  if (StatListFile(version.path()) != state) {
    return std::nullopt;
  }
  return version;
}

ListFileVersion::ListFileVersion(ListFileVersion&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

ListFileVersion& ListFileVersion::operator=(ListFileVersion&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = other.state_;
  }
  return *this;
}

ListFileVersion::~ListFileVersion() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// A version's bytes as its state found them; none when it has fewer now.
// Read, not mapped: a file cut short in place while a mapping of it is
// read would end the process.
std::optional<std::string> ReadVersion(int fd, size_t size) {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t n =
        pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return bytes;
}

}  // namespace

std::optional<ListEdit> DiffListFiles(const ListFileVersion& before,
                                      const ListFileVersion& after,
                                      size_t most_lines) {
  // A file written in place holds the later version alone.
  if (before.state_.device == after.state_.device &&
      before.state_.inode == after.state_.inode) {
    return std::nullopt;
  }
  try {
    std::optional<std::string> old_bytes =
        ReadVersion(before.fd_, static_cast<size_t>(before.state_.size));
    std::optional<std::string> new_bytes =
        ReadVersion(after.fd_, static_cast<size_t>(after.state_.size));
    if (!old_bytes || !new_bytes) return std::nullopt;
    std::string_view old_text = *old_bytes, new_text = *new_bytes;
    if (Utf16OrderOf(old_text) != Utf16Order::kNone ||
        Utf16OrderOf(new_text) != Utf16Order::kNone) {
      return std::nullopt;
    }
    old_text.remove_prefix(Utf8MarksLength(old_text));
    new_text.remove_prefix(Utf8MarksLength(new_text));
    std::optional<ListEdit> edit =
        DiffListTexts(old_text, new_text, most_lines);
    if (!edit) return std::nullopt;
    new_bytes->erase(0, new_bytes->size() - new_text.size());
    edit->edited_text = std::move(*new_bytes);
    // Decoded as the compile decodes them, a line at a time.
    for (std::vector<std::string>* lines : {&edit->added, &edit->removed}) {
      for (std::string& line : *lines) {
        if (!IsUtf8(line)) line = DecodeFileText(line);
      }
    }
    // Still the versions they were: neither was written in place.
    if (StatListFile(before.path()) != before.state_ ||
        StatListFile(after.path()) != after.state_) {
      return std::nullopt;
    }
    return edit;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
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
                                         size_t most_lines,
                                         const EditedLines& joined_lines) {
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
    auto take = [&](std::string_view line) {
      if (too_many) return;
      names.Read(line);
      if (!answered_here(names)) return;
      too_many = lines.size() >= most_lines;
      if (!too_many) lines.emplace_back(line);
    };
    std::vector<size_t> starts;
    if (removed_hosts.empty() && !others) {
      // Added lines alone: the list is not read.
    } else if (!others && edit.edited_text && joined_lines &&
               std::all_of(removed_hosts.begin(), removed_hosts.end(),
                           [](const std::string& host) {
                             return IsSpelledOut(host);
                           }) &&
               LinesThatMayName(*edit.edited_text, removed_hosts, starts)) {
      // Every line of the edited list that speaks of a removed host, the
      // added ones among them, found without reading the others.
      std::string_view text = *edit.edited_text;
      for (size_t start : starts) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? end : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (IsUtf8(line)) {
          take(line);
        } else {
          take(DecodeFileText(line));
        }
      }
      if (!joined_lines(take) || too_many) return std::nullopt;
    } else {
      // Every line of the edited list that speaks of what was removed.
      if (!edited_lines(take) || too_many) return std::nullopt;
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
