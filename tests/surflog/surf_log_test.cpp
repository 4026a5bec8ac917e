/*
 * Checks the text log to which a run appends a start record and, later, its history with an end
 * record. The fixture gives the append functions a store in a temporary directory and two fixed
 * clocks, and the tests compare the bytes of log.txt. An append that fails must say so in its
 * result, with a sentence naming the lost record, and must leave the log unchanged.
 */
#include "surflog/surf_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "storage/local_family_store.h"
#include "storage/text_line_file.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::FakeClock;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The parentheses matter: with braces this would be a string of two characters, code 44 and a
// hyphen, instead of 44 hyphens.
const std::string kHyphens(44, '-');

class SurfLogTest : public ::testing::Test {
 protected:
  // The store is built from the directory's path, so dir_ has to stay declared before app_.
  SurfLogTest() : app_(AppDirectory(dir_.path().string())) {}
  std::string Log() const { return ReadBytes(dir_.Path("log.txt")); }

  TempDir dir_;
  LocalFamilyStore app_;
  FakeClock start_{{2026, 12, 21, 9, 5, 7}};
  FakeClock end_{{2026, 12, 21, 10, 0, 0}};
};

TEST_F(SurfLogTest, RunLeavesTheRecordsByteForByte) {
  std::string t1 = GeneralDateText(start_.Now());
  std::string t2 = GeneralDateText(end_.Now());
  AppendStartOfRunRecord(app_, start_);
  // The odd "\r\r\n" is part of the format. The line reader takes the lone "\r" as a line end of
  // its own, which is why two empty lines follow the first line when the log is read back below.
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
  // The blank line before FINISHED AT belongs to the end record, not to the history, so it is
  // there even with no address to list.
  AppendEndOfRunRecord(app_, end_, {});
  EXPECT_EQ(Log(), "\r\nFINISHED AT: " + GeneralDateText(end_.Now()) +
                       "\r\n\r\n" + kHyphens + "\r\n");
}

TEST_F(SurfLogTest, RecordsAreAppendedToWhatIsThere) {
  WriteBytes(dir_.Path("log.txt"), "rewritten by the parent\r\n");
  AppendStartOfRunRecord(app_, start_);
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // log begins with the text.
  EXPECT_EQ(Log().rfind("rewritten by the parent\r\nSURFING: ", 0), 0u);

  // The run's end goes on after a log rewritten in the middle of the run.
  WriteBytes(dir_.Path("log.txt"), "\r\n");
  AppendEndOfRunRecord(app_, end_, {"A"});
  EXPECT_EQ(Log(), "\r\nA\r\n\r\nFINISHED AT: " + GeneralDateText(end_.Now()) +
                       "\r\n\r\n" + kHyphens + "\r\n");
}

TEST_F(SurfLogTest, ALogThatIsNoFileTakesNoRecordAndSaysWhichWasLost) {
  // A directory in the log's place cannot be opened for writing, whatever rights the test runs
  // with.
  std::filesystem::create_directory(dir_.Path("log.txt"));
  SurfLogAppend start = AppendStartOfRunRecord(app_, start_);
  SurfLogAppend end = AppendEndOfRunRecord(app_, end_, {"A"});
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path("log.txt")));
  EXPECT_FALSE(start.written);
  EXPECT_EQ(start.lost, "The start-of-run record of " +
                            GeneralDateText(start_.Now()) +
                            " could not be written to " + dir_.Path("log.txt") +
                            ": it is a directory");
  EXPECT_FALSE(end.written);
  EXPECT_EQ(end.lost.rfind("The end-of-run record of " +
                               GeneralDateText(end_.Now()) + " could not",
                           0),
            0u);
}

// A disk that fills up within a record (a file size limit stops the write
// the same way, part of the way through): the log keeps whole records
// only, and the next run's record follows the last whole one.
TEST_F(SurfLogTest, ARecordThatDoesNotFitLeavesTheLogAsItWas) {
  AppendStartOfRunRecord(app_, start_);
  std::string whole = Log();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. Ignored, it lets the write fail with EFBIG, the error
  // looked for below.
  auto saved_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = saved;
  // Ten more bytes fit, fewer than the address alone needs, so the record can only be written in
  // part.
  full.rlim_cur = whole.size() + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  SurfLogAppend end = AppendEndOfRunRecord(app_, end_, {"http://a.example/"});
  // The limit holds for the whole process, so it is lifted before anything else is written. Only
  // the soft limit was lowered, so it may be raised again.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_FALSE(end.written);
  EXPECT_NE(end.lost.find(std::strerror(EFBIG)), std::string::npos);
  EXPECT_EQ(Log(), whole);
  ASSERT_TRUE(AppendStartOfRunRecord(app_, start_).written);
  EXPECT_EQ(Log(), whole + whole);
}

TEST(GeneralDateTextTest, ShortDateBlankTimeWithSeconds) {
  // The name is copied because the next setlocale call may overwrite the string the pointer refers
  // to.
  std::string old = setlocale(LC_TIME, nullptr);
  setlocale(LC_TIME, "C");
  EXPECT_EQ(GeneralDateText({2026, 12, 21, 9, 5, 7}), "12/21/26 09:05:07");
  setlocale(LC_TIME, old.c_str());
}

}  // namespace
}  // namespace pipkin
