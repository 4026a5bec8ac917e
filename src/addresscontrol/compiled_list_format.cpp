/*
 * Lays out, sums and checks the compiled image. WriteImage fixes every offset from the table sizes
 * before the first byte goes out, then passes the same bytes to BlockSums and to the output, and
 * writes the header last because its checksum covers the finished block sums. A reader uses
 * HeaderFits for the layout, HeaderChecksum for the header and the sums, and BlockSum for a single
 * block. Writer and reader agree only while BlockSum and BlockSums feed ImageChecksum the same
 * way: the block's index first, then its bytes.
 */
#include "addresscontrol/compiled_list_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/compiled_list_builder.h"

namespace pipkin::blocklist {

void ImageChecksum::AddWord(uint64_t word) {
  uint64_t& lane = lanes_[lane_];
  lane = (lane ^ word) * 0x9E3779B97F4A7C15ull;
  lane = (lane << 31) | (lane >> 33);
  lane_ = (lane_ + 1) & 3;
  ++words_;
}

// How the bytes are split between calls does not matter: up to 7 are held back until a word is
// full. After 5 bytes, a call with 11 completes the pending word with 3 and takes the other 8
// directly.
void ImageChecksum::Add(std::span<const std::byte> bytes) {
  size_t i = 0;
  while (pending_size_ != 0 && i < bytes.size()) {
    pending_[pending_size_++] = bytes[i++];
    if (pending_size_ == 8) {
      uint64_t word;
      std::memcpy(&word, pending_, 8);
      AddWord(word);
      pending_size_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    AddWord(word);
  }
  for (; i < bytes.size(); ++i) pending_[pending_size_++] = bytes[i];
}

// The word count and the number of pending bytes go in as well, so that the zeros which fill up
// the last word are told apart from real zero bytes at the end.
uint64_t ImageChecksum::Finish() const {
  uint64_t result = words_ * 0xC2B2AE3D27D4EB4Full + pending_size_;
  for (uint64_t lane : lanes_) {
    result ^= FinishHash(lane + result);
  }
  if (pending_size_ != 0) {
    uint64_t word = 0;
    std::memcpy(&word, pending_, pending_size_);
    result = FinishHash(result ^ word);
  }
  return result;
}

uint64_t BlockSum(uint64_t index, std::span<const std::byte> bytes) {
  ImageChecksum sum;
  sum.Add(std::as_bytes(std::span(&index, 1)));
  sum.Add(bytes);
  return sum.Finish();
}

BlockSums::BlockSums(uint64_t at) : at_(at) {
  uint64_t index = at >> kBlockShift;
  block_.Add(std::as_bytes(std::span(&index, 1)));
}

void BlockSums::Add(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // With at_ at 4000, 96 bytes of the block are left, so a span of 200 is split into 96 and 104.
    size_t room = kBlockSize - (at_ & (kBlockSize - 1));
    size_t take = std::min<size_t>(room, bytes.size());
    block_.Add(bytes.first(take));
    bytes = bytes.subspan(take);
    at_ += take;
    if (take == room) EndBlock();
  }
}

std::vector<uint64_t> BlockSums::Finish() {
  // On a block boundary the last block was already closed by Add; closing again would give one sum
  // more than BlockCount allows.
  if ((at_ & (kBlockSize - 1)) != 0) EndBlock();
  return std::move(sums_);
}

void BlockSums::EndBlock() {
  sums_.push_back(block_.Finish());
  block_ = ImageChecksum();
  uint64_t next = at_ >> kBlockShift;
  block_.Add(std::as_bytes(std::span(&next, 1)));
}

bool HeaderFits(const Header& header, uint64_t image_size) {
  if (image_size < sizeof header || image_size % 8 != 0 ||
      std::memcmp(header.magic, kImageMagic, sizeof kImageMagic) != 0 ||
      header.format != kImageFormat || header.byte_order != kByteOrderMark ||
      header.image_size != image_size) {
    return false;
  }
  // The sums close the image, one for each block of what comes before.
  const TableRef& sums = header.block_sums;
  // The offset is held against the image size before it is subtracted, so the difference cannot
  // wrap. Tables ending at 8192 need two sums, which makes an image of 8208 bytes.
  if (sums.offset % 8 != 0 || sums.offset < sizeof header ||
      sums.offset > image_size || sums.size != image_size - sums.offset ||
      sums.size != BlockCount(sums.offset) * sizeof(uint64_t)) {
    return false;
  }
  for (const TableRef& table : header.tables) {
    // The size is compared with the room left, as offset plus size could overflow.
    if (table.offset % kTableAlignment != 0 || table.offset < sizeof header ||
        table.offset > sums.offset || table.size > sums.offset - table.offset) {
      return false;
    }
  }
  return true;
}

uint64_t HeaderChecksum(Header header, std::span<const std::byte> sums) {
  header.checksum = 0;
  ImageChecksum checksum;
  checksum.Add(sums);
  checksum.Add(std::as_bytes(std::span(&header, 1)));
  return checksum.Finish();
}

bool WriteImage(
    Header header,
    std::span<const std::span<const std::byte>, kTableCount> contents,
    ImageOutput& out, const std::function<void(uint32_t)>& written) {
  // Rounds up to the alignment: 20 becomes 32, while 0 and 32 stay.
  auto aligned = [](uint64_t at) {
    return (at + kTableAlignment - 1) / kTableAlignment * kTableAlignment;
  };
  uint64_t body_start = sizeof(Header);
  uint64_t offset = body_start;
  for (uint32_t t = 0; t < kTableCount; ++t) {
    uint64_t size = contents[t].size();
    header.tables[t] = TableRef{offset, size};
    offset += aligned(size);
  }
  header.block_sums = TableRef{offset, BlockCount(offset) * sizeof(uint64_t)};
  header.image_size = offset + header.block_sums.size;
  header.checksum = 0;
  if (!out.Begin(header.image_size)) return false;

  BlockSums body(body_start);
  auto write = [&](std::span<const std::byte> bytes) {
    body.Add(bytes);
    return out.Write(bytes);
  };
  static constexpr std::byte kPadding[kTableAlignment] = {};
  for (uint32_t t = 0; t < kTableCount; ++t) {
    uint64_t size = contents[t].size();
    if (!write(contents[t])) return false;
    // The padding goes through `write` too, since the block sums cover it.
    if (size % kTableAlignment != 0 &&
        !write(std::span(kPadding, kTableAlignment - size % kTableAlignment))) {
      return false;
    }
    // From here on the table's contents are not read again, so the callback may free them.
    if (written) written(t);
  }
  std::vector<uint64_t> sums = body.Finish();
  std::span<const std::byte> sum_bytes = std::as_bytes(std::span(sums));
  if (!out.Write(sum_bytes)) return false;
  header.checksum = HeaderChecksum(header, sum_bytes);
  return out.WriteHeader(header);
}

}  // namespace pipkin::blocklist
