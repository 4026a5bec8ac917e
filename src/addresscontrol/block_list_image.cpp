/*
 * Stores a block list as one checksummed image and turns such an image back into a list.
 * WriteCompiledBlockList gathers the whole text in memory first, because the header, which goes
 * out ahead of the lines, holds their size and checksum. FromImage checks all of the header and
 * the checksum before it reads a line, then builds a BlockList from its own copies of the lines.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "addresscontrol/block_list.h"
#include "storage/text_line_file.h"

namespace pipkin {
namespace {

// The image: a fixed header, then the list's lines, each ended by LF (a line
// read from a text file never holds one).
constexpr char kMagic[8] = {'P', 'I', 'P', 'K', 'B', 'L', 'S', 'T'};
constexpr uint32_t kFormat = 1;

// Written as raw memory, in the machine's own byte order, so its layout is part of what kFormat
// stands for.
struct Header {
  char magic[8];
  uint32_t format;
  uint32_t header_size;
  uint64_t payload_size;
  uint64_t checksum;
};

uint64_t Checksum(std::span<const std::byte> bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (std::byte b : bytes) {
    hash = (hash ^ static_cast<uint8_t>(b)) * 0x100000001b3ull;
  }
  return hash;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write() may take only part of the data, so the loop goes on from where it stopped; an
    // interrupting signal is no failure.
    ssize_t written = write(fd, p, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

uint32_t CompiledBlockListFormat() { return kFormat; }

CompileStatus WriteCompiledBlockList(const std::string& list_path, int out_fd) {
  std::string payload;
  try {
    TextLineFile file(list_path, TextLineFile::Mode::kRead);
    if (file.read_status() == ReadStatus::kUnreadable) {
      return CompileStatus::kListUnreadable;
    }
    while (!file.AtEnd()) {
      payload.append(file.ReadLine());
      payload.push_back('\n');
    }
  } catch (const std::bad_alloc&) {
    return CompileStatus::kOutOfMemory;
  }
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.format = kFormat;
  header.header_size = sizeof(Header);
  header.payload_size = payload.size();
  header.checksum = Checksum(std::as_bytes(std::span(payload)));
  if (!WriteAll(out_fd, &header, sizeof header) ||
      !WriteAll(out_fd, payload.data(), payload.size())) {
    return CompileStatus::kWriteFailed;
  }
  return CompileStatus::kDone;
}

std::optional<BlockList> BlockList::FromImage(
    std::span<const std::byte> bytes, std::shared_ptr<const void> owner) {
  Header header;
  if (bytes.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
      header.format != kFormat || header.header_size != sizeof header ||
      header.payload_size != bytes.size() - sizeof header) {
    return std::nullopt;
  }
  std::span<const std::byte> payload = bytes.subspan(sizeof header);
  if (Checksum(payload) != header.checksum) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(payload.data()),
                        payload.size());
  // The loop below relies on this last LF: without it find() would give npos, end + 1 would wrap
  // to 0 and the loop would never end.
  if (!text.empty() && text.back() != '\n') return std::nullopt;
  try {
    std::vector<std::string> lines;
    while (!text.empty()) {
      size_t end = text.find('\n');
      lines.emplace_back(text.substr(0, end));
      text.remove_prefix(end + 1);
    }
    // The lines are copies by now, so this hold on the image's memory is given up before the list
    // is built.
    owner.reset();
    return BlockList(lines);
  } catch (const std::bad_alloc&) {
    BlockList list;
    // When memory runs out the result is a list that blocks everything, not nullopt, which stands
    // for an image that cannot be used.
    list.block_everything_ = true;
    return list;
  }
}

}  // namespace pipkin
