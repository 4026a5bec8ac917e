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

namespace {

// Sums what passes through it into blocks as it goes to `out`.
class BlockSummer {
 public:
  BlockSummer(ImageOutput& out, uint64_t at) : out_(out), at_(at) {}

  bool Write(std::span<const std::byte> bytes) {
    if (!out_.Write(bytes)) return false;
    while (!bytes.empty()) {
      size_t room = kBlockSize - (at_ & (kBlockSize - 1));
      size_t take = std::min<size_t>(room, bytes.size());
      block_.Add(bytes.first(take));
      bytes = bytes.subspan(take);
      at_ += take;
      if (take == room) EndBlock();
    }
    return true;
  }
  // The sums of every block, the last one cut short included.
  std::vector<uint64_t> Finish() {
    if ((at_ & (kBlockSize - 1)) != 0) EndBlock();
    return std::move(sums_);
  }

 private:
  void EndBlock() {
    sums_.push_back(block_.Finish());
    block_ = ImageChecksum();
    uint64_t next = sums_.size();
    block_.Add(std::as_bytes(std::span(&next, 1)));
  }

  ImageOutput& out_;
  uint64_t at_;
  ImageChecksum block_ = FirstBlock();
  std::vector<uint64_t> sums_;

  static ImageChecksum FirstBlock() {
    ImageChecksum sum;
    uint64_t index = 0;
    sum.Add(std::as_bytes(std::span(&index, 1)));
    return sum;
  }
};

}  // namespace

bool WriteImage(
    Header header,
    std::span<const std::span<const std::byte>, kTableCount> contents,
    ImageOutput& out) {
  uint64_t body_start = (sizeof(Header) + 7) / 8 * 8;
  uint64_t offset = body_start;
  for (uint32_t t = 0; t < kTableCount; ++t) {
    uint64_t size = contents[t].size();
    header.tables[t] = TableRef{offset, size};
    offset += (size + 7) / 8 * 8;
  }
  header.block_sums = TableRef{offset, BlockCount(offset) * sizeof(uint64_t)};
  header.image_size = offset + header.block_sums.size;
  header.checksum = 0;
  if (!out.Begin(header.image_size)) return false;

  BlockSummer body(out, body_start);
  static constexpr std::byte kPadding[8] = {};
  for (uint32_t t = 0; t < kTableCount; ++t) {
    uint64_t size = contents[t].size();
    if (!body.Write(contents[t])) return false;
    if (size % 8 != 0 && !body.Write(std::span(kPadding, 8 - size % 8))) {
      return false;
    }
  }
  std::vector<uint64_t> sums = body.Finish();
  std::span<const std::byte> sum_bytes = std::as_bytes(std::span(sums));
  if (!out.Write(sum_bytes)) return false;
  ImageChecksum checksum;
  checksum.Add(sum_bytes);
  checksum.Add(std::as_bytes(std::span(&header, 1)));
  header.checksum = checksum.Finish();
  return out.WriteHeader(header);
}

}  // namespace pipkin::blocklist
