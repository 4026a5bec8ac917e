#include "addresscontrol/block_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/compiled_list.h"
#include "addresscontrol/compiled_list_builder.h"
#include "addresscontrol/list_delta.h"
#include "storage/regular_file.h"
#include "storage/text_encoding.h"
#include "storage/text_line_file.h"

namespace pipkin {

class BlockList::Compiled {
 public:
  Compiled(std::shared_ptr<const void> owner, blocklist::CompiledList list)
      : owner_(std::move(owner)), list_(std::move(list)) {}

  bool IsBlocked(std::string_view address) const {
    return list_.IsBlocked(address);
  }
  const blocklist::CompiledList& list() const { return list_; }

 private:
  std::shared_ptr<const void> owner_;  // keeps the image `list_` reads
  blocklist::CompiledList list_;
};

namespace {

using blocklist::Header;
using blocklist::ImageBuilder;
using blocklist::ImageOutput;

// An image built in memory, for the lists that are compiled where they are
// used.
// Its room is taken unwritten: it is resident only as the tables are
// copied in, which the builder gives back one by one as they are.
class MemoryOutput final : public ImageOutput {
 public:
  // Every byte is written: the tables follow the header with no gap.
  static_assert(sizeof(Header) % 8 == 0);

  bool Begin(uint64_t image_size) override {
    if (image_size < sizeof(Header) || image_size > SIZE_MAX) return false;
    size_ = static_cast<size_t>(image_size);
    bytes_ = std::shared_ptr<std::byte[]>(new std::byte[size_]);
    at_ = sizeof(Header);
    return true;
  }
  bool Write(std::span<const std::byte> bytes) override {
    if (bytes.empty()) return true;
    if (bytes.size() > size_ - at_) return false;
    std::memcpy(bytes_.get() + at_, bytes.data(), bytes.size());
    at_ += bytes.size();
    return true;
  }
  bool WriteHeader(const Header& header) override {
    if (!bytes_) return false;
    std::memcpy(bytes_.get(), &header, sizeof header);
    return at_ == size_;
  }
  std::shared_ptr<const void> owner() const { return bytes_; }
  std::span<const std::byte> bytes() const { return {bytes_.get(), size_}; }

 private:
  std::shared_ptr<std::byte[]> bytes_;
  size_t size_ = 0;
  size_t at_ = 0;
};

class FileOutput final : public ImageOutput {
 public:
  explicit FileOutput(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

  bool Begin(uint64_t) override {
    // Room for the header, which is written last.
    offset_ = sizeof(Header);
    return true;
  }
  bool Write(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      size_t room = kBufferSize - buffer_.size();
      size_t take = std::min(room, bytes.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + take);
      bytes = bytes.subspan(take);
      if (buffer_.size() == kBufferSize && !Flush()) return false;
    }
    return true;
  }
  bool WriteHeader(const Header& header) override {
    return Flush() && WriteAt(&header, sizeof header, 0);
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;

  bool Flush() {
    if (!WriteAt(buffer_.data(), buffer_.size(), offset_)) return false;
    offset_ += buffer_.size();
    buffer_.clear();
    return true;
  }
  bool WriteAt(const void* data, size_t size, off_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t written = pwrite(fd_, p, size, offset);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      p += written;
      size -= static_cast<size_t>(written);
      offset += written;
    }
    return true;
  }

  int fd_;
  off_t offset_ = 0;
  std::vector<std::byte> buffer_;
};

using LineHandler = std::function<void(std::string_view)>;

// The size is the file's, before decoding; `held_whole` when the file is
// read whole before its lines are given, as a UTF-16 file is.
using SizeHandler =
    std::function<void(size_t lines, uint64_t bytes, bool held_whole)>;

constexpr size_t kCountBlock = size_t{64} << 10;

LinesRead ReadError() {
  return {ReadStatus::kUnreadable, std::strerror(errno)};
}

// The lines of the list file as ForEachLine gives them, a block at a time:
// a list of millions of lines is never held whole. `expected_size` is
// called first with the number of lines, counted in a first pass, and the
// file's size. What is no regular file is unreadable, never opened
// blocking nor read without end.
LinesRead ForEachListLine(const std::string& path,
                          const SizeHandler& expected_size,
                          const LineHandler& handle) {
  RegularFile file = RegularFile::Open(path);
  if (file.status() != ReadStatus::kRead) {
    expected_size(0, 0, false);
    return {file.status(), file.reason()};
  }
  int fd = file.fd();
  // Counted in a block of its own, small enough to be no part of the
  // compile's peak.
  std::vector<char> block(std::min<uint64_t>(kCountBlock, file.size() + 1));
  size_t line_feeds = 0, returns = 0, size = 0;
  bool utf16 = false;
  for (;;) {
    ssize_t got = ReadSome(fd, block.data(), block.size());
    if (got < 0) {
      LinesRead failed = ReadError();
      expected_size(0, 0, false);
      return failed;
    }
    if (got == 0) break;
    auto bytes = static_cast<size_t>(got);
    if (size == 0) {
      utf16 = Utf16OrderOf({block.data(), bytes}) != Utf16Order::kNone;
    }
    size += bytes;
    for (size_t i = 0; i < bytes; ++i) {
      line_feeds += block[i] == '\n';
      returns += block[i] == '\r';
    }
  }
  std::vector<char>().swap(block);
  expected_size(std::max(line_feeds, returns) + 1, size, utf16);
  if (lseek(fd, 0, SEEK_SET) != 0) return ReadError();
  return ForEachLineOf(file, [&](std::string_view line) {
    handle(line);
    return true;
  });
}

// The lines of the lists for every account, read as the account's own is;
// `bytes` gets their files' sizes.
LinesRead ReadSystemLines(const SystemLists& system,
                          std::vector<std::string>& lines, uint64_t& bytes) {
  if (!system.problem.empty()) {
    return {ReadStatus::kUnreadable, system.problem};
  }
  for (const std::string& path : system.paths) {
    LinesRead read = ForEachListLine(
        path, [&](size_t, uint64_t size, bool) { bytes += size; },
        [&](std::string_view line) {
          // They add blocks: an exception of theirs would lift the
          // parent's own entries, which only the parent may.
          std::string_view text =
              line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
          if (!text.starts_with("@@")) lines.emplace_back(line);
        });
    // Removed since it was found: it no longer applies.
    if (read.status == ReadStatus::kMissing) continue;
    if (read.status == ReadStatus::kUnreadable) {
      return {ReadStatus::kUnreadable, "it takes in " + path +
                                           ", which cannot be read (" +
                                           read.reason + ")"};
    }
  }
  return {};
}

// The lines of the list in the file open as `file`, read as they come, a
// block at a time: a list of millions of lines is never held whole, nor
// read twice. The builder is made once the first block is read, sized from
// the lines in it and the file's size, which `make_sink` is given; what is
// left over after a block's last whole line waits at the start of the block
// for the rest of its line. False when the file is UTF-16, which is left to
// ForEachListLine, unread.
bool ReadListText(
    RegularFile& file, LinesRead& read,
    const std::function<blocklist::EntrySink&(size_t lines, uint64_t bytes)>&
        make_sink) {
  blocklist::EntrySink* sink = nullptr;
  int fd = file.fd();
  uint64_t file_size = file.size();
  std::vector<char> block(file_size < kLineReadBlock
                              ? static_cast<size_t>(file_size) + 1
                              : kLineReadBlock);
  size_t held = 0;  // bytes of the block that wait for their line's end
  bool first_block = true;
  bool skip_line_feed = false;
  for (bool at_end = false; !at_end;) {
    if (held == block.size()) block.resize(block.size() * 2);
    size_t got = held;
    while (got < block.size()) {
      ssize_t n = ReadSome(fd, block.data() + got, block.size() - got);
      if (n < 0) {
        read = ReadError();
        if (first_block) make_sink(0, 0);
        return true;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    at_end = got < block.size();
    std::string_view text(block.data(), got);
    if (first_block) {
      first_block = false;
      if (Utf16OrderOf(text) != Utf16Order::kNone) return false;
      text.remove_prefix(Utf8MarksLength(text));
      // The lines of the whole file, from those of its first block, with
      // some to spare: a table that must grow is copied.
      size_t line_feeds =
          static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
      size_t returns =
          static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
      size_t lines = std::max(line_feeds, returns) + 1;
      if (!at_end && !text.empty()) {
        lines = static_cast<size_t>(static_cast<double>(lines) *
                                    static_cast<double>(file_size) /
                                    static_cast<double>(text.size()) * 1.05) +
                16;
      }
      sink = &make_sink(lines, file_size);
    }
    if (skip_line_feed && !text.empty() && text.front() == '\n') {
      text.remove_prefix(1);
    }
    size_t used = blocklist::ReadListLines(text, *sink, skip_line_feed);
    std::string_view rest = text.substr(used);
    if (at_end) {
      // A last line with no end of its own.
      if (!rest.empty()) {
        if (IsUtf8(rest)) {
          ReadListLine(rest, *sink);
        } else {
          ReadListLine(DecodeFileText(rest), *sink);
        }
      }
      break;
    }
    std::memmove(block.data(), rest.data(), rest.size());
    held = rest.size();
  }
  read = {};
  return true;
}

// The entries of the list file at `path`, then those of `system`, in a
// builder sized from the list and given its budget; `builder` is set even
// when a file cannot be read.
LinesRead ReadListInto(const std::string& path, const CompileBudget& budget,
                       std::optional<ImageBuilder>& builder,
                       const SystemLists& system) {
  std::vector<std::string> system_lines;
  uint64_t system_bytes = 0;
  LinesRead system_read = ReadSystemLines(system, system_lines, system_bytes);
  if (system_read.status == ReadStatus::kUnreadable) {
    builder.emplace(0);
    return system_read;
  }
  // A file held whole takes its bytes and their decoded text, up to three
  // bytes for each two of UTF-16, out of the budget; the lines for every
  // account are held whole as they are read.
  auto make_builder = [&](size_t lines, uint64_t bytes, bool held_whole) {
    builder.emplace(lines + system_lines.size(), bytes + system_bytes);
    builder->set_memory_budget(budget.ForList(bytes + system_bytes),
                               (held_whole ? 3 * bytes : 0) + system_bytes);
  };
  LinesRead read;
  bool was_read = false;
  {
    RegularFile file = RegularFile::Open(path);
    if (file.status() != ReadStatus::kRead) {
      make_builder(0, 0, false);
      read = {file.status(), file.reason()};
      was_read = true;
    } else {
      was_read = ReadListText(
          file, read,
          [&](size_t lines, uint64_t bytes) -> blocklist::EntrySink& {
            make_builder(lines, bytes, false);
            return *builder;
          });
    }
  }
  if (!was_read) {
    read = ForEachListLine(path, make_builder, [&](std::string_view line) {
      ReadListLine(line, *builder);
    });
  }
  if (read.status == ReadStatus::kUnreadable) return read;
  for (const std::string& line : system_lines) ReadListLine(line, *builder);
  return read;
}

}  // namespace

bool ReadEveryListLine(const std::string& path, const SystemLists& system,
                       const std::function<void(std::string_view)>& take) {
  LinesRead read = ForEachListLine(
      path, [](size_t, uint64_t, bool) {}, take);
  return read.status != ReadStatus::kUnreadable &&
         ReadSystemListLines(system, take);
}

bool ReadSystemListLines(const SystemLists& system,
                         const std::function<void(std::string_view)>& take) {
  std::vector<std::string> system_lines;
  uint64_t system_bytes = 0;
  if (ReadSystemLines(system, system_lines, system_bytes).status ==
      ReadStatus::kUnreadable) {
    return false;
  }
  for (const std::string& line : system_lines) take(line);
  return true;
}

namespace {

struct BuiltImage {
  std::shared_ptr<const void> bytes;  // what `list` reads
  blocklist::CompiledList list;
};

std::optional<BuiltImage> BuildInMemory(ImageBuilder& builder) {
  MemoryOutput out;
  if (!builder.Write(out)) return std::nullopt;
  std::optional<blocklist::CompiledList> list =
      blocklist::CompiledList::Open(out.bytes());
  if (!list) return std::nullopt;
  return BuiltImage{out.owner(), std::move(*list)};
}

// Takes the entries of the lines being summarized and keeps nothing.
class DiscardingSink final : public blocklist::EntrySink {
 public:
  void AddPlainHost(std::string_view, bool, bool) override {}
  void AddRule(std::string_view, blocklist::PatternRule&) override {}
  void AddWildcardRule(blocklist::PatternRule&) override {}
  void AddLoneStar(bool) override {}
  void AddKeyword(std::string_view, bool) override {}
};

}  // namespace

std::optional<BlockListSummary> SummarizeBlockList(const std::string& path,
                                                   size_t examples) {
  BlockListSummary summary;
  DiscardingSink sink;
  LinesRead read = ForEachListLine(
      path, [](size_t, uint64_t, bool) {},
      [&](std::string_view line) {
        blocklist::LineReading reading = blocklist::ReadListLine(line, sink);
        BlockListSummary::Kind* kind = nullptr;
        switch (reading.kind) {
          case blocklist::LineKind::kEmpty:
            ++summary.empty_lines;
            return;
          case blocklist::LineKind::kLeftOut:
            kind = &summary.left_out;
            break;
          case blocklist::LineKind::kHost:
            kind = &summary.hosts;
            break;
          case blocklist::LineKind::kPattern:
            kind = &summary.patterns;
            break;
          case blocklist::LineKind::kKeyword:
            kind = &summary.keywords;
            break;
        }
        if (reading.exception &&
            reading.kind != blocklist::LineKind::kLeftOut) {
          kind = &summary.exceptions;
        }
        ++kind->count;
        if (kind->first.size() < examples) kind->first.emplace_back(line);
      });
  if (read.status == ReadStatus::kUnreadable) return std::nullopt;
  return summary;
}

uint32_t CompiledBlockListFormat() { return blocklist::kImageFormat; }

CompileStatus WriteCompiledBlockList(const std::string& list_path, int out_fd,
                                     const CompileBudget& budget,
                                     std::string* problem,
                                     const SystemLists& system) {
  try {
    std::optional<ImageBuilder> builder;
    LinesRead read = ReadListInto(list_path, budget, builder, system);
    if (read.status == ReadStatus::kUnreadable) {
      if (problem) *problem = read.reason;
      return CompileStatus::kListUnreadable;
    }
    FileOutput out(out_fd);
    return builder->Write(out) ? CompileStatus::kDone
                               : CompileStatus::kWriteFailed;
  } catch (const blocklist::OverBudget& over) {
    if (problem) *problem = OverBudgetReason(over.budget());
    return CompileStatus::kOverBudget;
  } catch (const std::bad_alloc&) {
    return CompileStatus::kOutOfMemory;
  } catch (const std::length_error&) {
    return CompileStatus::kOutOfMemory;
  }
}

BlockList::BlockList() = default;

BlockList::BlockList(std::shared_ptr<const Compiled> compiled)
    : compiled_(std::move(compiled)) {}

BlockList BlockList::Edited(const BlockList& base,
                            std::shared_ptr<const ListDelta> delta) {
  BlockList edited = base.Base();
  edited.delta_ = std::move(delta);
  return edited;
}

BlockList BlockList::Base() const {
  BlockList base(compiled_);
  base.block_everything_ = block_everything_;
  return base;
}

BlockList::BlockList(const std::vector<std::string>& lines) {
  try {
    ImageBuilder builder(lines.size());
    for (const std::string& line : lines) ReadListLine(line, builder);
    if (std::optional<BuiltImage> image = BuildInMemory(builder)) {
      compiled_ = std::make_unique<Compiled>(std::move(image->bytes),
                                             std::move(image->list));
    }
  } catch (const std::bad_alloc&) {
    block_everything_ = true;
  } catch (const std::length_error&) {
    block_everything_ = true;
  }
  if (!compiled_) block_everything_ = true;
}

BlockList::BlockList(BlockList&& other) noexcept = default;
BlockList& BlockList::operator=(BlockList&& other) noexcept = default;
BlockList::~BlockList() = default;

BlockList BlockList::FromFile(const std::string& path,
                              const CompileBudget& budget,
                              const SystemLists& system) {
  try {
    std::optional<ImageBuilder> builder;
    LinesRead read = ReadListInto(path, budget, builder, system);
    if (read.status != ReadStatus::kUnreadable) {
      if (std::optional<BuiltImage> image = BuildInMemory(*builder)) {
        return BlockList(std::make_unique<Compiled>(std::move(image->bytes),
                                                    std::move(image->list)));
      }
    }
  } catch (const blocklist::OverBudget&) {
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  BlockList list;
  list.block_everything_ = true;
  return list;
}

std::optional<BlockList> BlockList::FromImage(
    std::span<const std::byte> bytes, std::shared_ptr<const void> owner) {
  std::optional<blocklist::CompiledList> list =
      blocklist::CompiledList::Open(bytes);
  if (!list) return std::nullopt;
  try {
    return BlockList(
        std::make_unique<Compiled>(std::move(owner), std::move(*list)));
  } catch (const std::bad_alloc&) {
    BlockList blocking;
    blocking.block_everything_ = true;
    return blocking;
  }
}

bool BlockList::IsBlocked(std::string_view address) const noexcept {
  if (block_everything_) return true;
  try {
    if (delta_) return delta_->IsBlocked(*this, address);
    if (!compiled_) return false;
    return compiled_->IsBlocked(address);
  } catch (const std::exception&) {
    // Only running out of memory gets here; refusing one page is the safe
    // side of that.
    return true;
  }
}

bool BlockList::IsDamaged() const noexcept {
  return compiled_ && compiled_->list().Damaged();
}

const blocklist::CompiledList* BlockList::compiled_list() const noexcept {
  return compiled_ ? &compiled_->list() : nullptr;
}

}  // namespace pipkin
