// The memory budget of a block list's compile: a list past it is refused
// early, and blocks every address wherever it is checked.
#include "addresscontrol/compile_budget.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "addresscontrol/block_list.h"
#include "addresscontrol/block_list_file.h"
#include "compiled_image.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

constexpr uint64_t kMegabyte = uint64_t{1} << 20;
// Room for a short list and no more, whatever the list's size.
constexpr CompileBudget kSmallBudget{4 * kMegabyte, 0, 4 * kMegabyte};

// Lines of random letters, every one a keyword of its own: `bytes` of them
// take many times their size to compile.
void WriteKeywords(const std::string& path, size_t bytes) {
  std::mt19937 random(7);
  std::ofstream out(path, std::ios::binary);
  for (size_t written = 0; written < bytes; written += 42) {
    for (int i = 0; i < 40; ++i)
      out.put(static_cast<char>('a' + random() % 26));
    out << "\r\n";
  }
}

TEST(CompileBudgetTest, ListPastItsBudgetIsRefusedAndSaysWhy) {
  TempDir dir;
  std::string list = dir.Path("nosurf.txt");
  std::string image = dir.Path("image");
  WriteKeywords(list, 1 * kMegabyte);
  int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string problem;
  EXPECT_EQ(WriteCompiledBlockList(list, fd, kSmallBudget, &problem),
            CompileStatus::kOverBudget);
  close(fd);
  EXPECT_EQ(problem,
            "compiling it would take more than the 4 MB of memory a block "
            "list may take");
  // Nothing was written that could pass for the list.
  EXPECT_FALSE(
      testing::ListFromImage(testing::ReadBytesAsImage(image)).has_value());

  // A short list fits the same budget.
  WriteBytes(list, "bad.example\r\ngames\r\n");
  fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_EQ(WriteCompiledBlockList(list, fd, kSmallBudget),
            CompileStatus::kDone);
  close(fd);
}

// A UTF-16 list is read whole and decoded before its lines are compiled:
// what that holds counts against the budget too.
TEST(CompileBudgetTest, ListReadWholeCountsItsTextAgainstTheBudget) {
  std::u16string hosts;
  for (int i = 0; i < 50000; ++i) {
    for (char c : "h" + std::to_string(i) + ".example\r\n") hosts += c;
  }
  TempDir dir;
  std::string list = dir.Path("nosurf.txt");
  std::string image = dir.Path("image");
  auto compile = [&] {
    int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CompileStatus status = WriteCompiledBlockList(list, fd, kSmallBudget);
    close(fd);
    return status;
  };
  std::string utf16 =
      testing::Utf16Bytes(hosts, testing::ByteOrder::kLittleEndian);
  ASSERT_GT(3 * utf16.size(), kSmallBudget.floor);
  WriteBytes(list, utf16);
  EXPECT_EQ(compile(), CompileStatus::kOverBudget);
  // The same list in UTF-8 is read a block at a time, and fits.
  WriteBytes(list, std::string(hosts.begin(), hosts.end()));
  EXPECT_EQ(compile(), CompileStatus::kDone);
}

TEST(CompileBudgetTest, BudgetGrowsWithTheListBetweenFloorAndCeiling) {
  CompileBudget budget{100, 4, 1000};
  EXPECT_EQ(budget.ForList(0), 100u);
  EXPECT_EQ(budget.ForList(50), 200u);
  EXPECT_EQ(budget.ForList(400), 1000u);
  // Far past the ceiling, with no overflow on the way.
  EXPECT_EQ(budget.ForList(UINT64_MAX / 2), 1000u);
}

// In the program, in a web process, and compiled in memory, the list
// blocks everything; the program says so. The web process takes the
// program's word for it, at once, whatever budget it would have given.
TEST(CompileBudgetTest, ListPastItsBudgetBlocksEverywhere) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  WriteKeywords(path, 1 * kMegabyte);
  std::string cache = dir.Path("cache");
  ListStatus over{ListProblem::kOverBudget,
                  "compiling it would take more than the 4 MB of memory a "
                  "block list may take"};

  ::testing::internal::CaptureStderr();
  BlockListFile program(path, cache, BlockListFile::Role::kWriter,
                        BlockListFile::Waiting::kBlocking, kSmallBudget);
  EXPECT_TRUE(program.IsBlocked("http://good.example/"));
  EXPECT_EQ(program.Status(), over);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "pipkin: " + path + " cannot be used: " + over.reason +
                "; every address is blocked\n");

  BlockListFile web(path, cache, BlockListFile::Role::kReader);
  BlockListFile in_memory(path, kSmallBudget);
  ::testing::internal::CaptureStderr();
  for (BlockListFile* list : {&web, &in_memory}) {
    EXPECT_TRUE(list->IsBlocked("http://good.example/"));
    EXPECT_EQ(list->Status(), over);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Made short, it is compiled at the next check.
  WriteBytes(path, "bad.example\r\n");
  for (BlockListFile* list : {&program, &web, &in_memory}) {
    EXPECT_FALSE(list->IsBlocked("http://good.example/"));
    EXPECT_TRUE(list->IsBlocked("http://bad.example/"));
    EXPECT_EQ(list->Status(), ListStatus{});
  }
}

long VirtualMemoryKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

// Exits with 0 when the compile of `path`, with 256 MB of memory left to
// this process, was refused for its budget.
void CompileWithLittleMemoryLeft(const std::string& path,
                                 const std::string& image) {
  int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  rlim_t limit = (VirtualMemoryKilobytes() + 256 * 1024) * 1024;
  rlimit memory = {limit, limit};
  setrlimit(RLIMIT_AS, &memory);
  CompileStatus status = WriteCompiledBlockList(path, fd);
  _exit(status == CompileStatus::kOverBudget ? 0
                                             : 10 + static_cast<int>(status));
}

// 100 MB of random bytes pasted as the list would become millions of
// keywords and take gigabytes. With the budget of this machine, the compile
// stops long before 256 MB more can run out.
TEST(CompileBudgetDeathTest, RandomBytesAreRefusedWithinTheMachinesBudget) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  {
    std::mt19937_64 random(11);
    std::ofstream out(path, std::ios::binary);
    uint64_t block[8192];
    for (size_t written = 0; written < 100 * kMegabyte;
         written += sizeof block) {
      for (uint64_t& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block), sizeof block);
    }
  }
  EXPECT_EXIT(CompileWithLittleMemoryLeft(path, dir.Path("image")),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pipkin
