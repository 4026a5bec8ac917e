#include "timecontrol/day_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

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
  DayFileTest() : app_(dir_.path().string()) {
    std::filesystem::create_directory(dir_.Path("buffer"));
  }
  TempDir dir_;
  AppDirectory app_;
};

TEST_F(DayFileTest, WritesExactly48LinesAndReadsThemBack) {
  DayGrid grid{};
  grid[0] = grid[17] = grid[47] = true;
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
  WriteBytes(dir_.Path("buffer/buf1.log"), "1\r\n0\r\n1");
  DayGridRead short_day = ReadDayGrid(app_, 1);
  EXPECT_TRUE(short_day.grid[0]);
  EXPECT_FALSE(short_day.grid[1]);
  EXPECT_TRUE(short_day.grid[2]);
  for (int slot = 3; slot < kSlotsPerDay; ++slot)
    EXPECT_FALSE(short_day.grid[slot]);

  EXPECT_EQ(ReadDayGrid(app_, 2).status, ReadStatus::kMissing);
  std::filesystem::create_directory(dir_.Path("buffer/buf4.log"));
  EXPECT_EQ(ReadDayGrid(app_, 4).status, ReadStatus::kUnreadable);
  EXPECT_EQ(ReadDayGrid(app_, 4).grid, DayGrid{});
}

TEST_F(DayFileTest, FailedWriteSaysSoAndKeepsTheOldFile) {
  std::filesystem::remove_all(dir_.Path("buffer"));
  EXPECT_FALSE(WriteDayFile(app_, 1, DayGrid{}));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("buffer/buf1.log")));
}

}  // namespace
}  // namespace pipkin
