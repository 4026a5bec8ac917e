#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "addresscontrol/block_list.h"
#include "addresscontrol/compiled_list.h"
#include "addresscontrol/compiled_list_format.h"
#include "compiled_image.h"
#include "storage/line_read_cases.h"
#include "storage/text_line_file.h"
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

// A list larger than the blocks it is read in: a line that runs on past a
// block's end and a CR LF split between two blocks read as anywhere else,
// neither two half entries nor an extra empty line.
TEST(CompiledImageTest, ReadsLinesAcrossTheBlocksOfALargeList) {
  constexpr size_t kBlock = size_t{1} << 20;  // as the list reader reads
  std::string text;
  size_t lines = 0;
  // Host lines up to `end`, the last one padded to end there exactly.
  auto fill_to = [&](size_t end) {
    while (text.size() + 64 < end) {
      text += "f" + std::to_string(lines++) + ".example\r\n";
    }
    text += "p" + std::string(end - text.size() - 11, 'x') + ".example\r\n";
    ++lines;
  };
  fill_to(kBlock - 5);
  text += "straddle.example\r\n";  // "strad" | "dle.example"
  fill_to(2 * kBlock - 13);
  text += "crlf.example\r\n";  // its CR ends the second block
  text += "after.example\r\n";
  lines += 3;
  ASSERT_EQ(text.substr(2 * kBlock - 1, 2), "\r\n");

  testing::TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  testing::WriteBytes(path, text);
  std::optional<BlockList> image =
      ListFromImage(testing::CompileListFile(path));
  ASSERT_TRUE(image.has_value());
  BlockList from_file = BlockList::FromFile(path);
  for (const BlockList* list : {&*image, &from_file}) {
    EXPECT_TRUE(list->IsBlocked("http://straddle.example/"));
    EXPECT_TRUE(list->IsBlocked("http://crlf.example/"));
    EXPECT_TRUE(list->IsBlocked("http://after.example/"));
    EXPECT_TRUE(list->IsBlocked("http://f0.example/"));
    EXPECT_FALSE(list->IsBlocked("http://stradivarius.org/"));
    EXPECT_FALSE(list->IsBlocked("http://dle.example/"));
  }
  std::optional<BlockListSummary> summary = SummarizeBlockList(path, 0);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->hosts.count, lines);
  EXPECT_EQ(summary->empty_lines, 0u);
}

// The list is read as every text file is, line for line: its summary,
// made by the compile's own reading, holds each line ForEachLine gives.
TEST(CompiledImageTest, ReadsTheLinesForEachLineGives) {
  testing::TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  for (const testing::LineReadCase& c : testing::LineReadCases()) {
    SCOPED_TRACE(c.name);
    testing::WriteBytes(path, c.bytes);
    std::vector<std::string> expected;
    ForEachLine(path, [&](std::string_view line) {
      expected.emplace_back(line);
      return true;
    });
    std::optional<BlockListSummary> summary =
        SummarizeBlockList(path, expected.size());
    ASSERT_TRUE(summary.has_value());
    std::vector<std::string> read(summary->empty_lines, "");
    for (const BlockListSummary::Kind* kind :
         {&summary->hosts, &summary->patterns, &summary->exceptions,
          &summary->keywords, &summary->left_out}) {
      read.insert(read.end(), kind->first.begin(), kind->first.end());
    }
    std::sort(expected.begin(), expected.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, expected);
  }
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

// An image changed anywhere, or cut short, is refused: its checksum or its
// size no longer fits. A change that leaves the bytes as they were keeps
// the answers. `make test-asan` runs this under the sanitizers, which show
// that refusing reads nothing outside the image either.
TEST(CompiledImageTest, RandomCorruptionIsRefusedOrHarmless) {
  std::vector<std::string> lines = kList;
  for (int i = 0; i < 200; ++i) {
    lines.push_back("host" + std::to_string(i) + ".com/p" + std::to_string(i));
    lines.push_back("kw" + std::to_string(i));
  }
  std::vector<std::byte> image = CompileLines(lines);
  BlockList expected(lines);
  std::mt19937 random(7);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::byte> damaged = image;
    int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      damaged[random() % damaged.size()] = std::byte(random() & 0xFF);
    }
    if (round % 3 == 0) damaged.resize(random() % damaged.size());
    std::optional<BlockList> list = ListFromImage(damaged);
    if (damaged != image) {
      EXPECT_FALSE(list.has_value()) << "round " << round;
      refused += !list.has_value();
      continue;
    }
    ASSERT_TRUE(list.has_value()) << "round " << round;
    ExpectSameAnswers(expected, *list);
  }
  EXPECT_GT(refused, 290);
}

// Where a changed byte is first found when the image is checked block by
// block as checks read it: at Open for the header and the block sums,
// otherwise by the first check that reads its block, which then blocks,
// as does every check after it. No check ever answers otherwise than the
// sound image would, save by blocking with the damage found, and a check
// of every block finds each change.
TEST(CompiledImageTest, ChangedBytesAreFoundWhenTheirBlockIsFirstRead) {
  std::vector<std::string> lines = kList;
  std::vector<std::string> addresses(std::begin(kAddresses),
                                     std::end(kAddresses));
  for (int i = 0; i < 300; ++i) {
    std::string n = std::to_string(i);
    lines.push_back("@@h" + n + ".example.com");
    lines.push_back("kw" + n);
    if (i % 20 == 0) {
      addresses.push_back("http://h" + n + ".example.com/");
      addresses.push_back("http://x.org/kw" + n);
    }
  }
  std::vector<std::byte> image = CompileLines(lines);
  ASSERT_GT(image.size(), 4 * blocklist::kBlockSize);
  BlockList expected(lines);
  size_t found_at_open = 0, found_by_a_check = 0;
  for (size_t i = 0; i < image.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80}) {
      std::vector<std::byte> damaged = image;
      damaged[i] ^= std::byte{flip};
      std::optional<blocklist::CompiledList> list =
          blocklist::CompiledList::Open(damaged, 0);
      if (!list) {
        ++found_at_open;
        continue;
      }
      for (const std::string& address : addresses) {
        bool blocked = list->IsBlocked(address);
        if (blocked != expected.IsBlocked(address)) {
          ASSERT_TRUE(blocked && list->Damaged())
              << address << ", byte " << i << " ^ " << int{flip};
        }
      }
      if (list->Damaged()) {
        ++found_by_a_check;
        EXPECT_TRUE(list->IsBlocked("http://other.org/"));
      }
      ASSERT_FALSE(list->CheckEveryBlock())
          << "byte " << i << " ^ " << int{flip};
    }
  }
  EXPECT_GT(found_at_open, 0u);
  EXPECT_GT(found_by_a_check, 0u);
  std::optional<blocklist::CompiledList> sound =
      blocklist::CompiledList::Open(image, 0);
  ASSERT_TRUE(sound.has_value());
  EXPECT_TRUE(sound->CheckEveryBlock());
}

// Exceptions to one host spread over many blocks, so that a check reads
// few of them.
std::vector<std::string> ManyExceptions() {
  std::vector<std::string> lines = {"example.com"};
  for (int i = 0; i < 20000; ++i) {
    lines.push_back("@@ok" + std::to_string(i) + ".example.com");
  }
  return lines;
}

// `text` in `image`, whose first byte is changed.
void ChangeText(std::vector<std::byte>& image, std::string_view text) {
  std::string_view bytes(reinterpret_cast<const char*>(image.data()),
                         image.size());
  size_t at = bytes.find(text);
  ASSERT_NE(at, std::string_view::npos) << text;
  image[at] ^= std::byte{0x20};
}

// A large image is mapped without reading its tables: a byte changed in a
// block no check has read yet is found by the first check that reads it.
TEST(CompiledImageTest, ALargeImageIsCheckedWhereChecksRead) {
  std::vector<std::string> lines = ManyExceptions();
  std::vector<std::byte> image = CompileLines(lines);
  ASSERT_GT(image.size(), 4 * blocklist::CompiledList::kCheckedWholeUpTo);
  std::vector<std::byte> damaged = image;
  ChangeText(damaged, "ok12345.example.com");

  std::optional<BlockList> list = ListFromImage(damaged);
  ASSERT_TRUE(list.has_value());
  EXPECT_FALSE(list->IsBlocked("http://ok7.example.com/"));
  EXPECT_TRUE(list->IsBlocked("http://www.example.com/"));
  EXPECT_FALSE(list->IsBlocked("http://other.org/"));
  EXPECT_FALSE(list->IsDamaged());
  // Its exception reads as no exception: were it used, the answer would
  // change; the damage found, it blocks, and so does every later check.
  EXPECT_TRUE(list->IsBlocked("http://ok12345.example.com/"));
  EXPECT_TRUE(list->IsDamaged());
  EXPECT_TRUE(list->IsBlocked("http://other.org/"));
  EXPECT_TRUE(list->IsBlocked("http://ok7.example.com/"));

  // Cut short, it is refused at once whatever its size.
  for (size_t cut : {size_t{8}, blocklist::kBlockSize, image.size() / 2}) {
    std::vector<std::byte> truncated(image.begin(), image.end() - cut);
    EXPECT_FALSE(ListFromImage(truncated).has_value()) << cut;
  }
  // Its header and sums are checked at once.
  for (size_t at : {size_t{16}, sizeof(blocklist::Header) - 1, image.size() - 1,
                    image.size() - 8 * 30}) {
    std::vector<std::byte> changed = image;
    changed[at] ^= std::byte{1};
    EXPECT_FALSE(ListFromImage(changed).has_value()) << at;
  }
}

// Checks come from several threads of a web process at once; each block
// is checked by whichever comes first, and all see the same answers.
TEST(CompiledImageTest, ChecksFromManyThreadsShareTheBlocksChecked) {
  std::vector<std::string> lines = ManyExceptions();
  std::vector<std::byte> image = CompileLines(lines);
  std::vector<std::byte> damaged = image;
  ChangeText(damaged, "ok15001.example.com");
  BlockList expected(lines);
  std::vector<std::string> addresses;
  for (int i = 0; i < 20000; i += 7) {
    addresses.push_back("http://ok" + std::to_string(i) + ".example.com/");
    addresses.push_back("http://x" + std::to_string(i) + ".example.com/");
  }
  for (const std::vector<std::byte>* bytes : {&image, &damaged}) {
    std::optional<BlockList> list = ListFromImage(*bytes);
    ASSERT_TRUE(list.has_value());
    std::vector<int> wrong(6, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = 0; i < addresses.size(); ++i) {
          const std::string& address =
              addresses[(i * (2 * t + 1) + t * 97) % addresses.size()];
          bool blocked = list->IsBlocked(address);
          if (blocked != expected.IsBlocked(address) &&
              !(blocked && list->IsDamaged())) {
            ++wrong[t];
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
    EXPECT_EQ(list->IsDamaged(), bytes == &damaged);
  }
}

// The address space of this process capped a little above what it uses
// now, so that the next large allocation fails.
void LimitMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  long size_kb = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) size_kb = std::stol(line.substr(7));
  }
  rlim_t limit = static_cast<rlim_t>(size_kb + 16 * 1024) * 1024;
  rlimit cap{limit, limit};
  setrlimit(RLIMIT_AS, &cap);
}

// Out of memory, nothing is written that could pass for the list, and the
// list built in memory blocks everything rather than nothing.
TEST(CompiledImageDeathTest, OutOfMemoryIsReportedAndBlocksEverything) {
  testing::TempDir dir;
  std::string list_path = dir.Path("nosurf.txt");
  {
    std::ofstream out(list_path, std::ios::binary);
    for (int i = 0; i < 1500000; ++i) out << "host" << i << ".example\r\n";
  }
  std::string image_path = dir.Path("list.image");
  EXPECT_EXIT(
      {
        int fd = open(image_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        LimitMemory();
        CompileStatus status = WriteCompiledBlockList(list_path, fd);
        _exit(status == CompileStatus::kOutOfMemory ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::optional<BlockList> written =
      ListFromImage(testing::ReadBytesAsImage(image_path));
  EXPECT_FALSE(written.has_value());

  EXPECT_EXIT(
      {
        LimitMemory();
        BlockList list = BlockList::FromFile(list_path);
        _exit(list.IsBlocked("http://unlisted.org/") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Scheme ids have no small limit: the last of 70,000 schemes still matches.
TEST(CompiledImageTest, EveryOneOfManySchemesMatches) {
  std::vector<std::string> lines;
  for (int i = 0; i < 70000; ++i) {
    lines.push_back("s" + std::to_string(i) + "://example.com/");
  }
  std::optional<BlockList> list = ListFromImage(CompileLines(lines));
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->IsBlocked("s69999://example.com/x"));
  EXPECT_TRUE(list->IsBlocked("s0://example.com/"));
  EXPECT_FALSE(list->IsBlocked("s70000://example.com/"));
  EXPECT_FALSE(list->IsBlocked("http://example.com/"));
}

// The checksum recomputed over a changed image, as whoever forges one
// would do.
void Reseal(std::vector<std::byte>& image) {
  blocklist::Header header;
  if (image.size() < sizeof header) return;
  std::memcpy(&header, image.data(), sizeof header);
  const blocklist::TableRef& sums = header.block_sums;
  uint64_t blocks = blocklist::BlockCount(sums.offset);
  if (sums.offset > image.size() || blocks * 8 > image.size() - sums.offset) {
    return;
  }
  for (uint64_t block = 0; block < blocks; ++block) {
    uint64_t begin =
        std::max<uint64_t>(block * blocklist::kBlockSize, sizeof header);
    uint64_t end =
        std::min<uint64_t>((block + 1) * blocklist::kBlockSize, sums.offset);
    uint64_t sum = blocklist::BlockSum(
        block, std::span(image).subspan(begin, end - begin));
    std::memcpy(image.data() + sums.offset + block * 8, &sum, 8);
  }
  header.checksum = 0;
  blocklist::ImageChecksum checksum;
  checksum.Add(std::span(image).subspan(sums.offset));
  checksum.Add(std::as_bytes(std::span(&header, 1)));
  header.checksum = checksum.Finish();
  std::memcpy(image.data(), &header, sizeof header);
}

// An image with a right checksum over wrong tables is trusted, but every
// read in it stays inside it (`make test-asan` shows it) and no check
// costs more than a sound image of its size could.
TEST(CompiledImageTest, ForgedTablesAreNeverReadOutsideTheImage) {
  std::vector<std::string> lines = kList;
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i);
    lines.push_back("h" + n + ".org/a" + n + "/b?k" + n + "=v&x=" + n + "*");
    lines.push_back("@@h" + n + ".org/a" + n + "/?k" + n);
    lines.push_back("s" + n + "://h" + n + ".org:8" + n + "/p");
    lines.push_back("word" + n);
  }
  lines.push_back(std::string(300, 'z'));
  lines.push_back("*/ads/");
  std::vector<std::byte> image = CompileLines(lines);
  ASSERT_TRUE(ListFromImage(image).has_value());
  const char* const kChecks[] = {
      "http://h7.org/a7/b?k7=v&x=77", "http://x.h3.org/a3/?k3=1&k3=2",
      "s5://h5.org:85/p/q",           "http://a.com/ads/x?word12",
      "http://example.com/",          "http://q.com/?a=1&b"};
  const std::string long_keyword = "http://z.org/" + std::string(400, 'z');
  std::vector<std::string_view> checks(std::begin(kChecks), std::end(kChecks));
  checks.push_back(long_keyword);
  std::mt19937 random(11);
  size_t trusted = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::byte> forged = image;
    int changes = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < changes; ++i) {
      // Mostly the tables; now and then the header's table list.
      size_t at = random() % 4 == 0
                      ? 40 + random() % (sizeof(blocklist::Header) - 40)
                      : random() % forged.size();
      forged[at] = std::byte(random() & 0xFF);
    }
    Reseal(forged);
    std::optional<blocklist::CompiledList> list =
        blocklist::CompiledList::Open(forged);
    if (!list) continue;
    ++trusted;
    for (std::string_view address : checks) {
      uint64_t steps = 0;
      list->IsBlocked(address, &steps);
      // What a sound image of this size could cost at most; see ForgedWalk.
      EXPECT_LE(steps, 16 * (address.size() + forged.size()))
          << address << " (round " << round << ")";
    }
  }
  EXPECT_GT(trusted, 500u);
}

// The records of `table` in `image`, to be forged in place.
template <typename T>
std::span<T> Records(std::vector<std::byte>& image, blocklist::Table table) {
  blocklist::Header header;
  std::memcpy(&header, image.data(), sizeof header);
  const blocklist::TableRef& ref = header.tables[table];
  return {reinterpret_cast<T*>(image.data() + ref.offset),
          ref.size / sizeof(T)};
}

// The path node whose label is `label`, forged to lead to itself: its one
// edge is the one that leads to it.
blocklist::PathNode& LoopingNode(std::vector<std::byte>& image,
                                 std::string_view label) {
  auto nodes = Records<blocklist::PathNode>(image, blocklist::kPathNodes);
  auto edges = Records<blocklist::PathEdge>(image, blocklist::kPathEdges);
  auto labels = Records<const char>(image, blocklist::kPathLabels);
  for (uint32_t n = 0; n < nodes.size(); ++n) {
    std::string_view text(labels.data() + nodes[n].label, nodes[n].label_size);
    if (text != label) continue;
    for (uint32_t e = 0; e < edges.size(); ++e) {
      if (edges[e].node != n) continue;
      nodes[n].first_edge = e;
      nodes[n].edge_count = 1;
      return nodes[n];
    }
  }
  ADD_FAILURE() << "no node labelled " << label;
  static blocklist::PathNode none;
  return none;
}

// Lines whose image has many rules of one path, scheme and port each.
std::vector<std::string> LinesWithManyRules(const std::string& query) {
  std::vector<std::string> lines = {"example.com/a" + query};
  for (int i = 0; i < 300; ++i) {
    lines.push_back("example.com/y" + std::to_string(i) + query);
  }
  return lines;
}

struct ForgedWalkCase {
  std::string name;
  std::vector<std::string> lines;
  std::function<void(std::vector<std::byte>& image)> forge;
  std::string address;
};

void PrintTo(const ForgedWalkCase& c, std::ostream* out) { *out << c.name; }

class ForgedWalk : public ::testing::TestWithParam<ForgedWalkCase> {};

// A check of an image the builder wrote takes a few steps per byte of the
// texts it scans and reads each record of the image at most once more.
// Images forged to go round in circles, or to read the same records at
// every step, are held to that: the walk is counted, not timed.
TEST_P(ForgedWalk, CostsNoMoreThanASoundImageOfItsSize) {
  const ForgedWalkCase& c = GetParam();
  std::vector<std::byte> image = CompileLines(c.lines);
  std::vector<std::byte> forged = image;
  c.forge(forged);
  Reseal(forged);
  ASSERT_NE(forged, image);
  std::optional<blocklist::CompiledList> sound =
      blocklist::CompiledList::Open(image);
  std::optional<blocklist::CompiledList> list =
      blocklist::CompiledList::Open(forged);
  ASSERT_TRUE(sound.has_value());
  ASSERT_TRUE(list.has_value());
  const uint64_t kBound = 16 * (c.address.size() + forged.size());

  uint64_t sound_steps = 0;
  sound->IsBlocked(c.address, &sound_steps);
  EXPECT_LE(sound_steps, kBound);
  uint64_t steps = 0;
  // The walk that the image asks for is cut short, and a check that cannot
  // be made to its end blocks.
  EXPECT_TRUE(list->IsBlocked(c.address, &steps));
  EXPECT_LE(steps, kBound) << "sound: " << sound_steps;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ForgedWalk,
    ::testing::Values(
        ForgedWalkCase{"KeywordNodeFailsToItself",
                       {"ab"},
                       [](std::vector<std::byte>& image) {
                         auto nodes = Records<blocklist::KeywordNode>(
                             image, blocklist::kKeywordNodes);
                         // "a", its flags kept.
                         nodes[1].fail =
                             (nodes[1].fail & ~blocklist::kKeywordFailMask) | 1;
                       },
                       "http://h.org/" + std::string(1 << 21, 'a')},
        ForgedWalkCase{"KeywordFailLinksGoSideways",
                       [] {
                         std::vector<std::string> lines;
                         for (char c : std::string_view(
                                  "0123456789abcdefghijklmnopqrstuvwxyz")) {
                           lines.push_back(std::string(1, c) + "x");
                         }
                         return lines;
                       }(),
                       [](std::vector<std::byte>& image) {
                         auto nodes = Records<blocklist::KeywordNode>(
                             image, blocklist::kKeywordNodes);
                         // Each first byte's node fails to the one before it,
                         // never nearer the root.
                         for (uint32_t n = 2; n <= 36; ++n) {
                           nodes[n].fail =
                               (nodes[n].fail & ~blocklist::kKeywordFailMask) |
                               (n - 1);
                         }
                       },
                       "http://h.org/" + std::string(1 << 20, 'z')},
        ForgedWalkCase{
            "PathNodeLeadsToItselfReadingEveryRule", LinesWithManyRules(""),
            [](std::vector<std::byte>& image) {
              blocklist::PathNode& node = LoopingNode(image, "a");
              node.first_plain = 0;
              node.plain_count =
                  Records<blocklist::PlainRule>(image, blocklist::kPlainRules)
                      .size();
            },
            "http://example.com/" + std::string(1 << 20, 'a')},
        ForgedWalkCase{
            "PathNodeLeadsToItselfReadingEveryQueryRule",
            LinesWithManyRules("?k=v"),
            [](std::vector<std::byte>& image) {
              blocklist::PathNode& node = LoopingNode(image, "a");
              node.first_anchor = 0;
              node.anchor_count =
                  Records<blocklist::Anchor>(image, blocklist::kAnchors).size();
            },
            "http://example.com/" + std::string(1 << 20, 'a') + "?k=v"}),
    [](const auto& info) { return info.param.name; });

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
