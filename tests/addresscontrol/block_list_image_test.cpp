#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "addresscontrol/block_list.h"
#include "compiled_image.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::CompileLines;
using testing::ListFromImage;

const std::vector<std::string> kList = {
    "example.com",       "games",      "@@good.example.com", "||ads.net^",
    "shop.org/toys/",    "q.com/?a=1", "ftp://files.net/",   "",
    "0.0.0.0 track.biz", "#comment"};

const char* const kAddresses[] = {
    "http://example.com/",      "https://x.example.com/a",
    "http://good.example.com/", "http://ads.net/x",
    "http://shop.org/toys/car", "http://shop.org/books",
    "http://q.com/?a=1",        "http://q.com/?a=2",
    "ftp://files.net/pub",      "http://files.net/",
    "http://track.biz/",        "http://news.org/Games",
    "http://comment.org/",      "http://other.org/"};

void ExpectSameAnswers(const BlockList& expected, const BlockList& actual) {
  for (const char* address : kAddresses) {
    EXPECT_EQ(actual.IsBlocked(address), expected.IsBlocked(address))
        << address;
  }
}

TEST(CompiledImageTest, AnswersAsTheListItWasCompiledFrom) {
  std::optional<BlockList> list = ListFromImage(CompileLines(kList));
  ASSERT_TRUE(list.has_value());
  ExpectSameAnswers(BlockList(kList), *list);
  EXPECT_TRUE(list->IsBlocked("http://example.com/"));
  EXPECT_FALSE(list->IsBlocked("http://good.example.com/"));
}

TEST(CompiledImageTest, EmptyAndMissingListsBlockNothing) {
  std::optional<BlockList> empty = ListFromImage(CompileLines({}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->IsBlocked("http://example.com/"));

  testing::TempDir dir;
  CompileStatus status = CompileStatus::kWriteFailed;
  std::optional<BlockList> missing =
      ListFromImage(testing::CompileListFile(dir.Path("missing.txt"), &status));
  EXPECT_EQ(status, CompileStatus::kDone);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->IsBlocked("http://example.com/"));
}

TEST(CompiledImageTest, ReportsAnUnreadableListAndAFailedWrite) {
  testing::TempDir dir;
  CompileStatus status = CompileStatus::kDone;
  testing::CompileListFile(dir.path().string(), &status);
  EXPECT_EQ(status, CompileStatus::kListUnreadable);

  std::string list_path = dir.Path("nosurf.txt");
  testing::WriteBytes(list_path, "example.com\r\n");
  int read_only = open(list_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  EXPECT_EQ(WriteCompiledBlockList(list_path, read_only),
            CompileStatus::kWriteFailed);
  close(read_only);
}

TEST(CompiledImageTest, RefusesTruncatedImages) {
  std::vector<std::byte> image = CompileLines(kList);
  for (size_t size = 0; size < image.size(); ++size) {
    std::vector<std::byte> truncated(image.begin(), image.begin() + size);
    EXPECT_FALSE(ListFromImage(truncated).has_value()) << size;
  }
  std::vector<std::byte> longer = image;
  longer.push_back(std::byte{0});
  EXPECT_FALSE(ListFromImage(longer).has_value());
}

TEST(CompiledImageTest, RefusesEveryChangedByte) {
  std::vector<std::byte> image = CompileLines(kList);
  for (size_t i = 0; i < image.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<std::byte> damaged = image;
      damaged[i] ^= std::byte{flip};
      EXPECT_FALSE(ListFromImage(damaged).has_value())
          << "byte " << i << " ^ " << int{flip};
    }
  }
}

TEST(CompiledImageTest, RefusesForeignBytesAndOtherVersions) {
  auto bytes = [](std::string_view text) {
    auto begin = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(begin, begin + text.size());
  };
  EXPECT_FALSE(ListFromImage(bytes("example.com\r\ngames\r\n")).has_value());
  EXPECT_FALSE(ListFromImage(std::vector<std::byte>(4096)).has_value());

  // The version stands right after the 8-byte magic, little-endian.
  std::vector<std::byte> image = CompileLines(kList);
  for (uint32_t format :
       {CompiledBlockListFormat() + 1, CompiledBlockListFormat() - 1}) {
    std::vector<std::byte> other = image;
    std::memcpy(other.data() + 8, &format, sizeof format);
    EXPECT_FALSE(ListFromImage(other).has_value()) << format;
  }
}

// Whatever a damaged image holds, FromImage refuses it or gives a list that
// answers; run under a sanitizer, it also shows that nothing outside the
// image is read.
TEST(CompiledImageTest, RandomCorruptionIsRefusedOrHarmless) {
  std::vector<std::string> lines = kList;
  for (int i = 0; i < 200; ++i) {
    lines.push_back("host" + std::to_string(i) + ".com/p" + std::to_string(i));
    lines.push_back("kw" + std::to_string(i));
  }
  std::vector<std::byte> image = CompileLines(lines);
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::byte> damaged = image;
    int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      damaged[random() % damaged.size()] = std::byte(random() & 0xFF);
    }
    if (round % 3 == 0) damaged.resize(random() % damaged.size());
    std::optional<BlockList> list = ListFromImage(damaged);
    if (list) {
      for (const char* address : kAddresses) list->IsBlocked(address);
    }
  }
}

// The image is read where it lies: the list keeps its owner alive.
TEST(CompiledImageTest, KeepsItsOwnerAlive) {
  auto image = std::make_shared<std::vector<std::byte>>(CompileLines(kList));
  std::weak_ptr<std::vector<std::byte>> watch = image;
  std::optional<BlockList> list =
      BlockList::FromImage(std::span(*image), image);
  image.reset();
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->IsBlocked("http://example.com/"));
  list.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace pipkin
