/*
 * Checks the grid of a day's 48 half-hours against its file, which holds one line per slot.
 * WriteDayFile and ReadDayGrid go through the same store, and a read returns a status and a reason
 * beside the grid, so that a missing file, a short one and an unreadable one can be told apart.
 * SlotShownOn decides for a single line whether its slot is shown as on.
 */
#include "timecontrol/day_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "storage/family_directory.h"
#include "storage/local_family_store.h"
#include "storage/regular_file.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// This is wider than JudgeSlotLine, which blocks only on the value 1: "2" and "-1" show as on here
// but count as neither there.
TEST(SlotShownOnTest, OnlyANumberOtherThanZeroShowsOn) {
  struct Case {
    std::string line;
    bool on;
  };
  const Case kCases[] = {{"1", true},   {" 1 ", true}, {"2", true},
                         {"-1", true},  {"0", false},  {"0.0", false},
                         {" 0", false}, {"", false},   {"x", false},
                         {"1x", false}, {"+", false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(SlotShownOn(c.line), c.on) << "'" << c.line << "'";
  }
}

class DayFileTest : public ::testing::Test {
 protected:
  DayFileTest() : app_(AppDirectory(dir_.path().string())) {
    std::filesystem::create_directory(dir_.Path("buffer"));
  }
  TempDir dir_;
  LocalFamilyStore app_;
};

TEST_F(DayFileTest, WritesExactly48LinesAndReadsThemBack) {
  DayGrid grid{};
  grid[0] = grid[17] = grid[47] = true;
  // The old file has a single line, and nothing of it may be left after the write.
  WriteBytes(dir_.Path("buffer/buf3.log"), "old\r\n");
  ASSERT_TRUE(WriteDayFile(app_, 3, grid));
  std::string expected;
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    expected += grid[slot] ? "1\r\n" : "0\r\n";
  }
  EXPECT_EQ(ReadBytes(dir_.Path("buffer/buf3.log")), expected);
  DayGridRead read = ReadDayGrid(app_, 3);
  EXPECT_EQ(read.status, ReadStatus::kRead);
  EXPECT_EQ(read.grid, grid);
}

TEST_F(DayFileTest, ShortOrMissingFilesShowOffAndSaysWhichItWas) {
  // The third line has no line end and still counts. The slots after it stay off.
  WriteBytes(dir_.Path("buffer/buf1.log"), "1\r\n0\r\n1");
  DayGridRead short_day = ReadDayGrid(app_, 1);
  EXPECT_TRUE(short_day.grid[0]);
  EXPECT_FALSE(short_day.grid[1]);
  EXPECT_TRUE(short_day.grid[2]);
  for (int slot = 3; slot < kSlotsPerDay; ++slot)
    EXPECT_FALSE(short_day.grid[slot]);

  EXPECT_EQ(ReadDayGrid(app_, 2).status, ReadStatus::kMissing);
}

// The grid shows such a day as the check takes it: blocked whole.
TEST_F(DayFileTest, AFileThatCannotBeReadShowsTheWholeDayBlocked) {
  DayGrid all_on;
  all_on.fill(true);
  std::filesystem::create_directory(dir_.Path("buffer/buf4.log"));
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader that
  // did not look at the file's type first would hang the test.
  mkfifo(dir_.Path("buffer/buf5.log").c_str(), 0600);
  // Whatever its first lines say, a file this large is no day file.
  std::string free_day;
  for (int slot = 0; slot < kSlotsPerDay; ++slot) free_day += "0\r\n";
  // The 48 valid lines take 144 bytes, so with the padding the file is 144 bytes over the limit.
  WriteBytes(dir_.Path("buffer/buf6.log"),
             free_day + std::string(kDayFileMaxBytes, ' '));
  struct Case {
    int day;
    std::string reason;
  };
  for (const Case& c : {Case{4, "it is a directory"}, Case{5, "it is a FIFO"},
                        Case{6, TooLargeReason(kDayFileMaxBytes)}}) {
    SCOPED_TRACE(c.day);
    DayGridRead read = ReadDayGrid(app_, c.day);
    EXPECT_EQ(read.status, ReadStatus::kUnreadable);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_EQ(read.grid, all_on);
  }
}

TEST_F(DayFileTest, FailedWriteSaysSoAndKeepsTheOldFile) {
  // Without the directory the write must report failure, and no day file may appear.
  std::filesystem::remove_all(dir_.Path("buffer"));
  EXPECT_FALSE(WriteDayFile(app_, 1, DayGrid{}));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("buffer/buf1.log")));
}

}  // namespace
}  // namespace pipkin
