#include "surflog/surf_log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "storage/text_line_file.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::FakeClock;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

const std::string kHyphens(44, '-');

class SurfLogTest : public ::testing::Test {
 protected:
  SurfLogTest() : app_(dir_.path().string()) {}
  std::string Log() const { return ReadBytes(dir_.Path("log.txt")); }

  TempDir dir_;
  AppDirectory app_;
  FakeClock start_{{2026, 12, 21, 9, 5, 7}};
  FakeClock end_{{2026, 12, 21, 10, 0, 0}};
};

TEST_F(SurfLogTest, RunLeavesTheRecordsByteForByte) {
  std::string t1 = GeneralDateText(start_.Now());
  std::string t2 = GeneralDateText(end_.Now());
  AppendStartOfRunRecord(app_, start_);
  EXPECT_EQ(Log(), "SURFING: " + t1 + "\r\n\r\r\n");
  AppendEndOfRunRecord(app_, end_, {"A", "B"});
  EXPECT_EQ(Log(), "SURFING: " + t1 + "\r\n\r\r\nA\r\nB\r\n\r\nFINISHED AT: " +
                       t2 + "\r\n\r\n" + kHyphens + "\r\n");
  // Read back by lines, as the parent's viewer does.
  EXPECT_EQ(ReadAllLines(dir_.Path("log.txt")),
            (std::vector<std::string>{"SURFING: " + t1, "", "", "A", "B", "",
                                      "FINISHED AT: " + t2, "", kHyphens}));
}

TEST_F(SurfLogTest, EmptyHistoryStartsTheEndRecordWithAnEmptyLine) {
  AppendEndOfRunRecord(app_, end_, {});
  EXPECT_EQ(Log(), "\r\nFINISHED AT: " + GeneralDateText(end_.Now()) +
                       "\r\n\r\n" + kHyphens + "\r\n");
}

TEST_F(SurfLogTest, RecordsAreAppendedToWhatIsThere) {
  WriteBytes(dir_.Path("log.txt"), "rewritten by the parent\r\n");
  AppendStartOfRunRecord(app_, start_);
  EXPECT_EQ(Log().rfind("rewritten by the parent\r\nSURFING: ", 0), 0u);

  // The run's end goes on after a log rewritten in the middle of the run.
  WriteBytes(dir_.Path("log.txt"), "\r\n");
  AppendEndOfRunRecord(app_, end_, {"A"});
  EXPECT_EQ(Log(), "\r\nA\r\n\r\nFINISHED AT: " + GeneralDateText(end_.Now()) +
                       "\r\n\r\n" + kHyphens + "\r\n");
}

TEST_F(SurfLogTest, UnwritableLogIsSkippedQuietly) {
  std::filesystem::create_directory(dir_.Path("log.txt"));
  AppendStartOfRunRecord(app_, start_);
  AppendEndOfRunRecord(app_, end_, {"A"});
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path("log.txt")));
}

TEST(GeneralDateTextTest, ShortDateBlankTimeWithSeconds) {
  std::string old = setlocale(LC_TIME, nullptr);
  setlocale(LC_TIME, "C");
  EXPECT_EQ(GeneralDateText({2026, 12, 21, 9, 5, 7}), "12/21/26 09:05:07");
  setlocale(LC_TIME, old.c_str());
}

}  // namespace
}  // namespace pipkin
