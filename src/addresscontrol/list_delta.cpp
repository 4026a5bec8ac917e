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
#include "storage/regular_file.h"
#include "storage/text_encoding.h"

namespace pipkin {
namespace {

using blocklist::PatternRule;

// The blocks of a version of the list that its index keeps the sums of.
constexpr size_t kSumBlock = 4096;

// An index has so many buckets, and up to 2^kStretchBits stretches: an
// entry is the 12 bits of its hash after the bucket's above its stretch.
constexpr uint64_t kBuckets = 65536;
constexpr unsigned kStretchBits = 20;
constexpr uint32_t kStretchMask = (uint32_t{1} << kStretchBits) - 1;
// The reads of a list being indexed.
constexpr size_t kIndexBlock = 1 << 20;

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

struct Line {
  std::string_view text;  // without its line end
  size_t bytes = 0;       // with it
};

// A text in memory, read from its start on.
class TextInMemory {
 public:
  explicit TextInMemory(std::string_view text) : text_(text) {}
  // The next `bytes` bytes, fewer at the end; valid until the next Peek.
  std::string_view Peek(size_t bytes) const { return text_.substr(at_, bytes); }
  // What lies ahead, up to `bytes`; empty only at the end.
  std::string_view PeekHeld(size_t bytes) const { return Peek(bytes); }
  void Skip(size_t bytes) { at_ += bytes; }
  void Back(size_t bytes) { at_ -= bytes; }
  bool AtEnd() const { return at_ == text_.size(); }
  uint64_t Position() const { return at_; }
  bool failed() const { return false; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// A version of a file, read from where it is at a block at a time into
// memory of its own that is used again and again: a list is never copied
// whole, nor mapped (a file cut short in place while a mapping of it is
// read would end the process).
class TextInFile {
 public:
  TextInFile(int fd, uint64_t size, size_t block)
      : fd_(fd), size_(size), block_(block) {}
  std::string_view Peek(size_t bytes) {
    bytes = static_cast<size_t>(std::min<uint64_t>(bytes, size_ - at_));
    if (at_ < held_at_ || at_ + bytes > held_at_ + held_.size()) {
      size_t want = static_cast<size_t>(
          std::min<uint64_t>(std::max(bytes, block_), size_ - at_));
      // What is held from here on is kept, not read again.
      size_t kept = 0;
      if (at_ >= held_at_ && at_ < held_at_ + held_.size()) {
        kept = static_cast<size_t>(held_at_ + held_.size() - at_);
        std::memmove(held_.data(), held_.data() + (at_ - held_at_), kept);
      }
      held_at_ = at_;
      held_.resize(want);
      if (!ReadFullyAt(fd_, held_.data() + kept, want - kept, at_ + kept)) {
        failed_ = true;
        held_.clear();
        return {};
      }
    }
    return std::string_view(held_).substr(at_ - held_at_, bytes);
  }
  // What is held from here on, or else the next `bytes`: at least one
  // byte, but at the end.
  std::string_view PeekHeld(size_t bytes) {
    if (at_ >= held_at_ && at_ < held_at_ + held_.size()) {
      return std::string_view(held_).substr(at_ - held_at_);
    }
    return Peek(bytes);
  }
  void Skip(size_t bytes) { at_ += bytes; }
  void Back(size_t bytes) { at_ -= bytes; }
  bool AtEnd() const { return failed_ || at_ == size_; }
  uint64_t Left() const { return size_ - at_; }
  uint64_t Position() const { return at_; }
  // The file had fewer bytes than its state said: it was cut short.
  bool failed() const { return failed_; }

 private:
  int fd_;
  uint64_t size_;
  size_t block_;
  uint64_t at_ = 0;
  std::string held_;
  uint64_t held_at_ = 0;
  bool failed_ = false;
};

// The sum of `block`, kSumBlock bytes: one chain of multiplications for
// each of four words side by side, so that it is found about as fast as
// the bytes are read.
uint64_t BlockSum(std::string_view block) {
  constexpr uint64_t kTimes = 0x9fb21c651e98df25ull;
  uint64_t a = blocklist::kFnvOffset, b = 0x9e3779b97f4a7c15ull,
           c = 0xc2b2ae3d27d4eb4full, d = 0x165667b19e3779f9ull;
  const char* at = block.data();
  for (const char* end = at + block.size() / 32 * 32; at < end; at += 32) {
    uint64_t words[4];
    std::memcpy(words, at, sizeof words);
    a = (a ^ words[0]) * kTimes;
    b = (b ^ words[1]) * kTimes;
    c = (c ^ words[2]) * kTimes;
    d = (d ^ words[3]) * kTimes;
  }
  uint64_t sum = a;
  for (uint64_t lane : {b, c, d})
    sum = (sum ^ blocklist::FinishHash(lane)) * blocklist::kFnvPrime;
  return blocklist::FinishHash(sum);
}

// Passes over what `a` and `b` go on with alike, a block at a time, and
// back to the start of the line the first difference is in. False when
// both end alike. With `sums`, those of a's blocks (each kSumBlock bytes
// from the start of its file), a block of `a` is compared by its sum
// alone, without reading it.
template <typename Text>
bool PassCommonLines(Text& a, Text& b, size_t block,
                     const std::vector<uint64_t>* sums) {
  // How far back the line being compared began.
  size_t into_line = 0;
  auto passed = [&](std::string_view bytes) {
    const void* line_end = memrchr(bytes.data(), '\n', bytes.size());
    into_line = line_end ? bytes.data() + bytes.size() -
                               static_cast<const char*>(line_end) - 1
                         : into_line + bytes.size();
    a.Skip(bytes.size());
    b.Skip(bytes.size());
  };
  for (;;) {
    uint64_t at = a.Position();
    size_t to_next_sum = block;
    if (sums) {
      if (at % kSumBlock == 0 && at / kSumBlock < sums->size()) {
        std::string_view y = b.Peek(kSumBlock);
        if (y.size() == kSumBlock && BlockSum(y) == (*sums)[at / kSumBlock]) {
          passed(y);
          continue;
        }
      }
      to_next_sum = kSumBlock - at % kSumBlock;
    }
    std::string_view x = a.PeekHeld(std::min(block, to_next_sum));
    std::string_view y = b.PeekHeld(block);
    size_t size = std::min({x.size(), y.size(), to_next_sum});
    if (size == 0) break;  // one of them ends here
    size_t same = 0;
    for (size_t step : {size_t{4096}, size_t{64}}) {
      while (same + step <= size &&
             std::memcmp(x.data() + same, y.data() + same, step) == 0) {
        same += step;
      }
    }
    while (same < size && x[same] == y[same]) ++same;
    passed(x.substr(0, same));
    if (same < size) break;
  }
  if (a.AtEnd() && b.AtEnd()) return false;
  a.Back(into_line);
  b.Back(into_line);
  return true;
}

// Up to `most` lines from where `text` is; false when one of them holds a
// CR that ends no line, which only a reading of the whole file cuts as the
// compile does. Their views last until the next Peek.
template <typename Text>
bool FirstLines(Text& text, size_t most, std::vector<Line>& lines) {
  for (size_t bytes = 4096;; bytes *= 2) {
    lines.clear();
    std::string_view rest = text.Peek(bytes);
    bool whole = rest.size() < bytes;
    while (!rest.empty() && lines.size() < most) {
      size_t end = rest.find('\n');
      if (end == std::string_view::npos && !whole) break;
      Line line{rest.substr(0, end),
                end == std::string_view::npos ? rest.size() : end + 1};
      if (line.text.ends_with('\r')) line.text.remove_suffix(1);
      if (line.text.find('\r') != std::string_view::npos) return false;
      lines.push_back(line);
      rest.remove_prefix(line.bytes);
    }
    if (lines.size() == most || whole) return !text.failed();
  }
}

size_t BytesOf(const std::vector<Line>& lines, size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += lines[i].bytes;
  return bytes;
}

// The edit that takes `before` to `after`, each read from where it is.
template <typename Text>
std::optional<ListEdit> DiffTexts(Text& before, Text& after, size_t most_lines,
                                  size_t block,
                                  const std::vector<uint64_t>* sums) {
  ListEdit edit;
  std::vector<Line> old_lines, new_lines;
  std::unordered_map<std::string_view, size_t> new_at;
  for (;;) {
    // What both go on with alike, from the line the first difference is in.
    if (!PassCommonLines(before, after, block, sums)) {
      if (before.failed() || after.failed()) return std::nullopt;
      return edit;
    }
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
      } else if (old_lines.size() < taken && new_lines.size() < taken) {
        // Both end within the window.
        removed = old_lines.size();
        added = new_lines.size();
        old_bytes = BytesOf(old_lines, removed);
        new_bytes = BytesOf(new_lines, added);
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
      before.Skip(old_bytes);
      after.Skip(new_bytes);
      break;
    }
  }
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
  TextInMemory old_text(before), new_text(after);
  return DiffTexts(old_text, new_text, most_lines, 64 << 10, nullptr);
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

std::optional<ListEdit> DiffListFiles(const ListFileVersion& before,
                                      const ListFileVersion& after,
                                      size_t most_lines,
                                      const ListLineIndex* before_index,
                                      size_t block) {
  // A file written in place holds the later version alone.
  if (before.state_.device == after.state_.device &&
      before.state_.inode == after.state_.inode) {
    return std::nullopt;
  }
  try {
    const std::vector<uint64_t>* sums =
        before_index && before_index->version().state() == before.state_
            ? &before_index->block_sums()
            : nullptr;
    // Read only where its sums do not say it is alike.
    TextInFile old_text(before.fd_, static_cast<uint64_t>(before.state_.size),
                        sums ? kSumBlock : block);
    TextInFile new_text(after.fd_, static_cast<uint64_t>(after.state_.size),
                        block);
    for (TextInFile* text : {&old_text, &new_text}) {
      std::string_view start = text->Peek(4096);
      if (text->failed() || Utf16OrderOf(start) != Utf16Order::kNone) {
        return std::nullopt;
      }
      size_t marks = Utf8MarksLength(start);
      if (start.size() == 4096 && marks + 3 > 4096) return std::nullopt;
      text->Skip(marks);
    }
    std::optional<ListEdit> edit =
        DiffTexts(old_text, new_text, most_lines, block, sums);
    if (!edit) return std::nullopt;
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

std::optional<std::string> ListFileVersion::Text() const {
  try {
    std::string bytes(static_cast<size_t>(state_.size), '\0');
    if (!ReadFullyAt(fd_, bytes.data(), bytes.size(), 0) ||
        Utf16OrderOf(bytes) != Utf16Order::kNone ||
        StatListFile(path()) != state_) {
      return std::nullopt;
    }
    bytes.erase(0, Utf8MarksLength(bytes));
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

std::optional<ListLineIndex> ListLineIndex::Make(ListFileVersion version,
                                                 size_t most_others,
                                                 const std::atomic<bool>* stop,
                                                 unsigned least_stretch_bits) {
  try {
    ListLineIndex index(std::move(version));
    const ListFileState& state = index.version_.state_;
    auto size = static_cast<uint64_t>(state.size);
    unsigned bits = least_stretch_bits;
    while ((size >> bits) > kStretchMask) ++bits;
    index.stretch_bits_ = bits;
    TextInFile text(index.version_.fd_, size, kIndexBlock);
    std::string_view start = text.Peek(4096);
    if (text.failed() || Utf16OrderOf(start) != Utf16Order::kNone) {
      return std::nullopt;
    }
    size_t marks = Utf8MarksLength(start);
    if (start.size() == 4096 && marks + 3 > 4096) return std::nullopt;
    // The sums of its blocks, each as soon as its last byte is read.
    std::string pending;
    auto add_to_sums = [&](std::string_view bytes) {
      while (!bytes.empty()) {
        if (pending.empty() && bytes.size() >= kSumBlock) {
          index.block_sums_.push_back(BlockSum(bytes.substr(0, kSumBlock)));
          bytes.remove_prefix(kSumBlock);
          continue;
        }
        size_t taken = std::min(bytes.size(), kSumBlock - pending.size());
        pending.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (pending.size() == kSumBlock) {
          index.block_sums_.push_back(BlockSum(pending));
          pending.clear();
        }
      }
    };
    add_to_sums(start.substr(0, marks));
    text.Skip(marks);
    index.text_start_ = marks;
    // Each entry with its bucket above it, grouped by bucket at the end.
    std::vector<uint64_t> keyed;
    LineNames names;
    std::string decoded;
    uint64_t at = marks;
    for (size_t want = kIndexBlock; !text.AtEnd();) {
      if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
      std::string_view view = text.Peek(want);
      if (text.failed()) return std::nullopt;
      bool whole = view.size() == text.Left();
      size_t used = 0;
      while (used < view.size()) {
        size_t end = view.find('\n', used);
        if (end == std::string_view::npos) {
          if (!whole) break;
          end = view.size();
        }
        std::string_view line = view.substr(used, end - used);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos) return std::nullopt;
        if (!IsAscii(line) && !IsUtf8(line)) {
          decoded = DecodeFileText(line);
          line = decoded;
        }
        names.Read(line);
        uint64_t stretch = (at + used) >> bits;
        for (const std::string& host : names.hosts) {
          uint64_t hash = blocklist::HostHash(host);
          keyed.push_back((hash >> 48) << 32 |
                          ((hash >> 36) & 0xfff) << kStretchBits | stretch);
        }
        if (names.others && index.others_kept_) {
          index.others_kept_ = index.other_lines_.size() < most_others;
          if (index.others_kept_) {
            index.other_lines_.push_back(at + used);
          } else {
            std::vector<uint64_t>().swap(index.other_lines_);
          }
        }
        used = std::min(end + 1, view.size());
      }
      if (used == 0 && !whole) {
        want *= 2;  // a line longer than the block
        continue;
      }
      add_to_sums(view.substr(0, used));
      text.Skip(used);
      at += used;
      want = kIndexBlock;
    }
    index.bucket_starts_.assign(kBuckets + 1, 0);
    for (uint64_t key : keyed) ++index.bucket_starts_[(key >> 32) + 1];
    for (size_t i = 1; i <= kBuckets; ++i)
      index.bucket_starts_[i] += index.bucket_starts_[i - 1];
    std::vector<uint32_t> next(index.bucket_starts_.begin(),
                               index.bucket_starts_.end() - 1);
    index.entries_.resize(keyed.size());
    for (uint64_t key : keyed)
      index.entries_[next[key >> 32]++] = static_cast<uint32_t>(key);
    if (StatListFile(index.version_.path()) != state) return std::nullopt;
    return index;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

bool ListLineIndex::LinesNaming(
    const std::unordered_set<std::string>& hosts, bool others,
    const std::function<void(std::string_view)>& take) const {
  if (others && !others_kept_) return false;
  // The stretches each host may be named in, with the host.
  std::vector<std::pair<uint64_t, const std::string*>> wanted;
  for (const std::string& host : hosts) {
    uint64_t hash = blocklist::HostHash(host);
    auto bucket = static_cast<uint32_t>(hash >> 48);
    auto mark = static_cast<uint32_t>((hash >> 36) & 0xfff);
    for (uint32_t i = bucket_starts_[bucket]; i < bucket_starts_[bucket + 1];
         ++i) {
      if (entries_[i] >> kStretchBits == mark) {
        wanted.emplace_back(entries_[i] & kStretchMask, &host);
      }
    }
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  auto is_other = [&](uint64_t at) {
    return others &&
           std::binary_search(other_lines_.begin(), other_lines_.end(), at);
  };
  std::string bytes;
  for (size_t first = 0; first < wanted.size();) {
    uint64_t stretch = wanted[first].first;
    size_t end = first;
    bool spelled_out = true;
    while (end < wanted.size() && wanted[end].first == stretch) {
      spelled_out &= IsSpelledOut(*wanted[end].second);
      ++end;
    }
    // Of the other lines there, those that cannot name one of the hosts
    // are passed over: they hold none of them, nor a byte that could
    // respell one. The keyword lines come below.
    // Where the hosts are in the bytes read, searched for in them whole.
    std::vector<uint64_t> found;
    auto search = [&](std::string_view text, uint64_t text_at) {
      found.clear();
      for (size_t i = first; i < end; ++i) {
        const std::string& host = *wanted[i].second;
        for (size_t at = 0; at + host.size() <= text.size();) {
          const void* hit = memmem(text.data() + at, text.size() - at,
                                   host.data(), host.size());
          if (!hit) break;
          at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
          found.push_back(text_at + at++);
        }
      }
      std::sort(found.begin(), found.end());
    };
    auto may_name = [&](std::string_view line, uint64_t at) {
      if (is_other(at)) return;
      auto hit = std::lower_bound(found.begin(), found.end(), at);
      bool may = !spelled_out ||
                 (hit != found.end() && *hit < at + line.size()) ||
                 std::any_of(line.begin(), line.end(), [](char c) {
                   return kRespelling.may[static_cast<uint8_t>(c)];
                 });
      if (may) take(line);
    };
    uint64_t from = std::max(stretch << stretch_bits_, text_start_);
    if (!LinesBeginningIn(from, (stretch + 1) << stretch_bits_, may_name, bytes,
                          search)) {
      return false;
    }
    first = end;
  }
  if (others) {
    auto whole = [&](std::string_view line, uint64_t) { take(line); };
    for (uint64_t line : other_lines_) {
      if (!LinesBeginningIn(line, line + 1, whole, bytes)) return false;
    }
  }
  return StatListFile(version_.path()) == version_.state_;
}

bool ListLineIndex::LinesBeginningIn(
    uint64_t from, uint64_t to,
    const std::function<void(std::string_view line, uint64_t at)>& take,
    std::string& bytes,
    const std::function<void(std::string_view text, uint64_t at)>& look) const {
  auto size = static_cast<uint64_t>(version_.state_.size);
  to = std::min(to, size);
  if (from >= to) return true;
  // The byte before, to tell whether a line begins at `from`; then on to
  // the end of the last line that begins before `to`.
  uint64_t read_from = from > text_start_ ? from - 1 : from;
  bytes.resize(to - read_from);
  if (!ReadFullyAt(version_.fd_, bytes.data(), bytes.size(), read_from)) {
    return false;
  }
  size_t last = bytes.size() - 1;
  while (bytes.find('\n', last) == std::string::npos &&
         read_from + bytes.size() < size) {
    size_t had = bytes.size();
    auto more = static_cast<size_t>(std::min<uint64_t>(
        std::max<size_t>(had, 4096), size - read_from - had));
    bytes.resize(had + more);
    if (!ReadFullyAt(version_.fd_, bytes.data() + had, more, read_from + had)) {
      return false;
    }
    last = had;
  }
  std::string_view text = bytes;
  if (look) look(text, read_from);
  size_t at = 0;
  if (read_from < from) {
    at = text.find('\n');
    if (at == std::string_view::npos) return true;
    ++at;
  }
  std::string decoded;
  while (at < text.size() && read_from + at < to) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (IsAscii(line) || IsUtf8(line)) {
      take(line, read_from + at);
    } else {
      decoded = DecodeFileText(line);
      take(decoded, read_from + at);
    }
    at = end + 1;
  }
  return true;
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
                                         const EditedLines& joined_lines,
                                         const ListLineIndex* base) {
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
    bool added_taken = false;
    if (removed_hosts.empty() && !others) {
      // Added lines alone: the list is not read.
    } else if (base && joined_lines) {
      // The lines of the list before that speak of what was removed, each
      // removed line passed over as many times as it was removed; the
      // added ones follow.
      std::unordered_map<std::string_view, size_t> to_pass;
      for (const std::string& line : edit.removed) {
        names.Read(line);
        if (answered_here(names)) ++to_pass[line];
      }
      bool read =
          base->LinesNaming(removed_hosts, others, [&](std::string_view line) {
            auto removed = to_pass.find(line);
            if (removed != to_pass.end() && removed->second > 0) {
              --removed->second;
            } else {
              take(line);
            }
          });
      if (!read || too_many) return std::nullopt;
      // A removed line the list before did not have: the index is not of
      // that list.
      for (const auto& [line, left] : to_pass) {
        if (left > 0) return std::nullopt;
      }
      if (!joined_lines(take) || too_many) return std::nullopt;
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
      added_taken = true;
    } else {
      // Every line of the edited list that speaks of what was removed.
      if (!edited_lines(take) || too_many) return std::nullopt;
      added_taken = true;
    }
    for (const std::string& line : edit.added) {
      names.Read(line);
      if (added_taken && answered_here(names)) continue;  // read above already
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
