/*
 * Checks how text files are read, replaced and appended to, against real files that mostly lie in
 * a temporary directory made for the one test. Tables of cases drive the parameterized tests: one
 * holds writers to exact bytes on disk, the others hold readers to exact lines or exact text.
 * Where several functions can read the same file, their results are also compared with each other,
 * so that they cannot drift apart. The remaining tests cover outcomes: a writer reports success or
 * failure from Close(), a reader through its status, which tells a missing file from an unreadable
 * one and from an empty one.
 */
#include "storage/text_line_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/line_read_cases.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

namespace pipkin {
namespace {

using testing::ByteOrder;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Mode = TextLineFile::Mode;

// Each of `items` goes to one WriteLine call, and `expected` is the whole file afterwards. Items
// and lines need not match in number: the single item "a\r\nb" makes two lines. `name` ends up in
// the test's name, so it must be unique in its table and made of letters and digits.
struct WriteCase {
  std::string name;
  std::vector<std::string> items;
  std::string expected;
};

class WriteLineTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteLineTest, ReplaceWritesExactBytes) {
  TempDir dir;
  std::string path = dir.Path("file.txt");
  // At 26 bytes this is longer than the expected content of each case, so a writer that overwrote
  // the start without dropping the rest would leave a visible tail.
  WriteBytes(path, "old content that must go\r\n");
  TextLineFile file(path, Mode::kReplace);
  for (const std::string& item : GetParam().items) file.WriteLine(item);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadBytes(path), GetParam().expected);
}

// WriteLine adds CR LF whatever the item ends in. "a\r" thus becomes "a\r\r\n", which reads back
// as the two lines "a" and "", not as the item written.
INSTANTIATE_TEST_SUITE_P(
    Items, WriteLineTest,
    ::testing::Values(
        WriteCase{"NothingWrittenLeavesEmptyFile", {}, ""},
        WriteCase{"OneItem", {"abc"}, "abc\r\n"},
        WriteCase{"EmptyItemIsEmptyLine", {""}, "\r\n"},
        WriteCase{"ItemWithLineEndsKeptAsIs", {"a\r\nb"}, "a\r\nb\r\n"},
        WriteCase{"LoneCrKept", {"a\r"}, "a\r\r\n"},
        WriteCase{"SeveralItems", {"1", "0", ""}, "1\r\n0\r\n\r\n"},
        WriteCase{"Utf8WithoutByteOrderMark",
                  {"\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC"},
                  "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC\r\n"}),
    [](const auto& info) { return info.param.name; });

// `lines` holds the expected lines without their ends and already in UTF-8, whatever encoding
// `bytes` uses.
struct ReadCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
};

class ReadLineTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadLineTest, ReadsLinesThenAtEnd) {
  TempDir dir;
  std::string path = dir.Path("file.txt");
  WriteBytes(path, GetParam().bytes);
  TextLineFile file(path, Mode::kRead);
  // The bound of 100 lines makes a reader that never reaches its end fail the comparison below
  // instead of looping until memory runs out.
  std::vector<std::string> lines;
  while (!file.AtEnd() && lines.size() < 100) lines.push_back(file.ReadLine());
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_TRUE(file.AtEnd());
  EXPECT_TRUE(file.Close());
}

// In "a\r\r\n" the first CR stands alone and ends "a"; the CR LF after it ends an empty line. With
// "\xE9\r\n\xC3\xA9\r\n" the first line is not valid UTF-8 and is converted from Windows-1252,
// while the second is valid and stays. One decision for the whole file would garble the second
// line.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ReadLineTest,
    ::testing::Values(
        ReadCase{"EmptyFileHasNoLine", "", {}},
        ReadCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        ReadCase{"LastLineWithoutEnd", "a\r\nb", {"a", "b"}},
        ReadCase{"FinalLineEndAddsNoEmptyLine", "a\r\n", {"a"}},
        ReadCase{"LoneCrEndsLine", "a\rb", {"a", "b"}},
        ReadCase{"CrAtEndOfFile", "a\r", {"a"}},
        ReadCase{"CrThenCrLf", "a\r\r\n", {"a", ""}},
        ReadCase{"EmptyLines", "\r\n\r\n", {"", ""}},
        ReadCase{"LoneLfEndsLine", "a\nb\n", {"a", "b"}},
        ReadCase{"Utf8Kept", "caf\xC3\xA9\r\n", {"caf\xC3\xA9"}},
        ReadCase{"Windows1252Converted",
                 "caf\xE9 \x80\r\n",
                 {"caf\xC3\xA9 \xE2\x82\xAC"}},
        ReadCase{"EncodingDecidedPerLine",
                 "\xE9\r\n\xC3\xA9\r\n",
                 {"\xC3\xA9", "\xC3\xA9"}},
        ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBFsite\r\n", {"site"}}),
    [](const auto& info) { return info.param.name; });

TEST(TextLineFileTest, WrittenItemsReadBack) {
  TempDir dir;
  std::string path = dir.Path("file.txt");
  // None of the items holds a CR or LF, since only such items come back as one line each. The
  // empty one must survive as a line of its own.
  std::vector<std::string> items = {"http://example.org/", "", "x y",
                                    "\xE6\x97\xA5\xE6\x9C\xAC"};
  ASSERT_TRUE(ReplaceAllLines(path, items));
  EXPECT_EQ(ReadAllLines(path), items);
}

TEST(TextLineFileTest, MissingFileReadsAsEmpty) {
  TempDir dir;
  TextLineFile file(dir.Path("missing.txt"), Mode::kRead);
  EXPECT_TRUE(file.AtEnd());
  // Reading past the end gives an empty string, the same as an empty line does, so callers must
  // ask AtEnd() to tell the two apart.
  EXPECT_EQ(file.ReadLine(), "");
  EXPECT_TRUE(ReadAllLines(dir.Path("missing.txt")).empty());
}

TEST(TextLineFileTest, AppendKeepsContentAndCreatesMissingFile) {
  TempDir dir;
  std::string path = dir.Path("log.txt");
  {
    TextLineFile file(path, Mode::kAppend);
    file.WriteLine("first");
    ASSERT_TRUE(file.Close());
  }
  EXPECT_EQ(ReadBytes(path), "first\r\n");
  {
    TextLineFile file(path, Mode::kAppend);
    file.WriteLine("second");
    ASSERT_TRUE(file.Close());
  }
  EXPECT_EQ(ReadBytes(path), "first\r\nsecond\r\n");
}

TEST(TextLineFileTest, ReplaceShowsNothingUntilClosed) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  WriteBytes(path, "old\r\n");
  TextLineFile file(path, Mode::kReplace);
  file.WriteLine("new");
  // The line has been written but the writer is still open, so anyone reading the path must still
  // find the complete old file.
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(TextLineFileTest, ReplaceKeepsPermissionsOfOldFile) {
  TempDir dir;
  std::string path = dir.Path("pref.txt");
  WriteBytes(path, "old\r\n");
  // Under the common mask 022 a new file would get 0644, so 0640 shows whether the mode was really
  // carried over from the old file.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(ReplaceAllLines(path, {"new"}));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask 07777 drops the file type bits from st_mode and keeps the permission, set-id and
  // sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(TextLineFileTest, NewFileGetsOrdinaryPermissions) {
  TempDir dir;
  std::string path = dir.Path("new.txt");
  ASSERT_TRUE(ReplaceAllLines(path, {"x"}));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the expected mode is 0666 & ~022 = 0644; a private 0600, as temporary files often have,
  // would fail.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

TEST(TextLineFileTest, ClosingWithoutCloseStillReplaces) {
  TempDir dir;
  std::string path = dir.Path("file.txt");
  WriteBytes(path, "old\r\n");
  {
    // The inner scope matters: the destructor does the replacing here, and it must have run before
    // the bytes are read. A caller who relies on it never learns whether the replacement
    // succeeded.
    TextLineFile file(path, Mode::kReplace);
    file.WriteLine("new");
  }
  EXPECT_EQ(ReadBytes(path), "new\r\n");
}

TEST(TextLineFileTest, WriteIntoMissingDirectoryReportsFailure) {
  TempDir dir;
  std::string path = dir.Path("buffer/buf1.log");
  // In both modes the constructor and WriteLine pass without complaint, and the failure comes out
  // at Close(). Neither mode may create the missing "buffer" directory.
  for (Mode mode : {Mode::kReplace, Mode::kAppend}) {
    TextLineFile file(path, mode);
    file.WriteLine("1");
    EXPECT_FALSE(file.Close());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TextLineFileTest, FailedRenameReportsFailureAndLeavesNoTemporary) {
  TempDir dir;
  // A directory in the file's place: the replacement cannot be renamed
  // over it, whoever runs the test.
  std::string path = dir.Path("log.txt");
  std::filesystem::create_directory(path);
  EXPECT_FALSE(ReplaceAllLines(path, {"new"}));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A file size limit stops a write where a full disk would, part of the
// way through: the append must leave nothing of its record behind.
TEST(TextLineFileTest, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
  TempDir dir;
  std::string path = dir.Path("log.txt");
  WriteBytes(path, "old\r\n");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with EFBIG instead, so this must come before the append.
  auto saved_handler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without privilege.
  struct rlimit small = saved;
  small.rlim_cur = 9;  // room for 4 of the record's bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TextLineFile append(path, Mode::kAppend);
  append.WriteLine("FINISHED AT: now");
  // The result is kept and checked later, because the limit and signal handler apply to the whole
  // process and must be restored before an expectation can write output.
  bool closed = append.Close();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_FALSE(closed);
  EXPECT_EQ(append.write_reason(), std::strerror(EFBIG));
  // The 5 old bytes leave room for "FINI" under the limit of 9. Those 4 bytes must be gone again,
  // or the next record would continue a broken line.
  EXPECT_EQ(ReadBytes(path), "old\r\n");

  // With room again, the next record follows the old content directly.
  TextLineFile next(path, Mode::kAppend);
  next.WriteLine("SURFING: later");
  EXPECT_TRUE(next.Close());
  EXPECT_EQ(ReadBytes(path), "old\r\nSURFING: later\r\n");
}

// Writes to /dev/full fail for lack of space, yet the reason expected is the kind of file: the
// append is refused for what the path is, not for a write that failed.
TEST(TextLineFileTest, AnAppendToADeviceIsRefusedWithItsKind) {
  TextLineFile append("/dev/full", Mode::kAppend);
  append.WriteLine("record");
  EXPECT_FALSE(append.Close());
  EXPECT_EQ(append.write_reason(), "it is a character device");
}

TEST(TextLineFileTest, ReadModeTakesNoFileLargerThanItsBound) {
  TempDir dir;
  std::string path = dir.Path("buf1.log");
  WriteBytes(path, "1\r\n0\r\n");
  // The file has 6 bytes and the bound is inclusive: 6 lets it through, 5 refuses it as a whole
  // rather than cutting it short.
  TextLineFile fits(path, Mode::kRead, 6);
  EXPECT_EQ(fits.read_status(), ReadStatus::kRead);
  EXPECT_EQ(fits.ReadLine(), "1");
  TextLineFile larger(path, Mode::kRead, 5);
  EXPECT_EQ(larger.read_status(), ReadStatus::kUnreadable);
  EXPECT_EQ(larger.read_reason(), TooLargeReason(5));
  EXPECT_TRUE(larger.AtEnd());

  // The second argument is how many bytes to read and the third is the bound. SIZE_MAX asks for
  // the whole file, so its full 6 bytes count against the bound.
  EXPECT_EQ(ReadLinesAsText(path, SIZE_MAX, 6).text, "1\r\n0\r\n");
  FileText text = ReadLinesAsText(path, SIZE_MAX, 5);
  EXPECT_EQ(text.status, ReadStatus::kUnreadable);
  EXPECT_EQ(text.text, "");
  // Only what is to be read counts: the first line of a log that grew.
  EXPECT_EQ(ReadLinesAsText(path, 3, 5).text, "1\r\n");
}

TEST(TextLineFileTest, UnwritableDirectoryReportsFailureAndKeepsOldFile) {
  // Root passes over directory permissions, so the replacement would succeed and there would be no
  // failure to see.
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir dir;
  std::string path = dir.Path("log.txt");
  WriteBytes(path, "old\r\n");
  // Mode 0500 allows listing and searching but no new entries, so no replacement can be created
  // beside the file. The file's own mode is unchanged.
  chmod(dir.path().c_str(), 0500);
  EXPECT_FALSE(ReplaceAllLines(path, {"new"}));
  // Without the write right on the directory nothing in it could be deleted, so it is given back
  // before the test ends.
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(ReadBytes(path), "old\r\n");
}

}  // namespace
}  // namespace pipkin

namespace pipkin {
namespace {

// `text` is the complete expected result, with CR LF after each line, including a last line that
// had no end in `bytes`.
struct AsTextCase {
  std::string name;
  std::string bytes;
  std::string text;
};

class ReadLinesAsTextTest : public ::testing::TestWithParam<AsTextCase> {};

// The one-read text is what reading line by line and ending each line with
// CR LF gives.
TEST_P(ReadLinesAsTextTest, GivesEveryLineWithCrLf) {
  TempDir dir;
  std::string path = dir.Path("file.txt");
  WriteBytes(path, GetParam().bytes);
  FileText file = ReadLinesAsText(path);
  EXPECT_EQ(file.status, ReadStatus::kRead);
  EXPECT_EQ(file.text, GetParam().text);
  std::string line_by_line;
  for (const std::string& line : ReadAllLines(path)) {
    line_by_line += line + "\r\n";
  }
  EXPECT_EQ(file.text, line_by_line);
  // ForEachLine is held to the same result as the other two readers. Its callback returns true to
  // ask for the next line.
  std::string streamed;
  EXPECT_EQ(ForEachLine(path,
                        [&](std::string_view line) {
                          streamed.append(line).append("\r\n");
                          return true;
                        }),
            ReadStatus::kRead);
  EXPECT_EQ(streamed, line_by_line);
}

// Lines streamed a block at a time are the lines read whole, wherever the
// blocks cut the file: in a CR LF, after a lone CR, in a line longer than a
// block, in a character; and whatever marks, encodings and NULs it holds.
TEST(ForEachLineTest, GivesTheLinesReadLineGivesWhereverTheBlocksEnd) {
  TempDir dir;
  std::string path = dir.Path("file.txt");
  // ReadAllLines serves as the reference here, so a mistake shared by both readers would not show;
  // ReadLineTest is what holds line reading to literal results.
  for (const testing::LineReadCase& c : testing::LineReadCases()) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes);
    std::vector<std::string> lines;
    EXPECT_EQ(ForEachLine(path,
                          [&](std::string_view line) {
                            // The view is copied into a string because the lines are compared only
                            // after the callback has returned.
                            lines.emplace_back(line);
                            return true;
                          }),
              ReadStatus::kRead);
    EXPECT_EQ(lines, ReadAllLines(path));
  }
  // The reader can stop at any line.
  WriteBytes(path, "a\r\nb\r\nc\r\n");
  std::vector<std::string> lines;
  ForEachLine(path, [&](std::string_view line) {
    lines.emplace_back(line);
    // The line is stored before the answer is given: after "b" the size is 2, 2 < 2 is false, and
    // "c" is never delivered.
    return lines.size() < 2;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ForEachLine(dir.Path("missing.txt"),
                        [](std::string_view) { return true; }),
            ReadStatus::kMissing);
  std::filesystem::create_directory(dir.Path("folder"));
  EXPECT_EQ(
      ForEachLine(dir.Path("folder"), [](std::string_view) { return true; }),
      ReadStatus::kUnreadable);
}

// Of a file that grew, its first bytes read as the file did then.
TEST(ReadLinesAsTextLimitTest, ReadsNoMoreThanItIsAsked) {
  TempDir dir;
  std::string path = dir.Path("log.txt");
  WriteBytes(path, "a\r\nb\r\nlater\r\n");
  // The limit counts bytes, not lines: two lines of 3 bytes make 6. A limit of 0 gives empty text,
  // and 1000, more than the file's 13 bytes, gives all of it.
  EXPECT_EQ(ReadLinesAsText(path, 6).text, "a\r\nb\r\n");
  EXPECT_EQ(ReadLinesAsText(path, 0).text, "");
  EXPECT_EQ(ReadLinesAsText(path, 1000).text, "a\r\nb\r\nlater\r\n");
}

// CR and LF pair up only in that order, so "\n\r" is two line ends. In "\n\r\ra\n\r" the first
// three characters each end an empty line, LF ends "a", and the last CR ends one more empty line:
// five lines in all.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ReadLinesAsTextTest,
    ::testing::Values(
        AsTextCase{"Empty", "", ""},
        AsTextCase{"CrLfKept", "a\r\nb\r\n", "a\r\nb\r\n"},
        AsTextCase{"LastLineGetsItsEnd", "a\r\nb", "a\r\nb\r\n"},
        AsTextCase{"CrCrLfIsTwoLines", "a\r\r\n", "a\r\n\r\n"},
        AsTextCase{"LoneCrAndLf", "a\rb\nc", "a\r\nb\r\nc\r\n"},
        AsTextCase{"LoneEndsFirstAndLast", "\n\r\ra\n\r",
                   "\r\n\r\n\r\na\r\n\r\n"},
        AsTextCase{"LfCrIsTwoLines", "a\n\rb", "a\r\n\r\nb\r\n"},
        AsTextCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBFx\r\n", "x\r\n"},
        AsTextCase{"EncodingDecidedPerLine", "\xE9\r\n\xC3\xA9\r\n",
                   "\xC3\xA9\r\n\xC3\xA9\r\n"},
        AsTextCase{"LoneEndsBesideOtherEncodings", "\xE9\ra\nb\r\r\nc",
                   "\xC3\xA9\r\na\r\nb\r\n\r\nc\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadStatusTest, MissingIsNotUnreadable) {
  TempDir dir;
  std::string missing = dir.Path("missing.txt");
  EXPECT_EQ(ReadLinesAsText(missing).status, ReadStatus::kMissing);
  EXPECT_EQ(TextLineFile(missing, Mode::kRead).read_status(),
            ReadStatus::kMissing);
  EXPECT_EQ(ReadLinesAsText(dir.Path("no/such/dir.txt")).status,
            ReadStatus::kMissing);
  // A file where a folder of the path should be: nothing there either.
  WriteBytes(dir.Path("plain.txt"), "");
  // Here the system reports ENOTDIR rather than ENOENT, and both must count as missing.
  EXPECT_EQ(ReadLinesAsText(dir.Path("plain.txt/log.txt")).status,
            ReadStatus::kMissing);

  // Opens, but reading fails: a directory in the file's place.
  std::string unreadable = dir.Path("nosurf.txt");
  std::filesystem::create_directory(unreadable);
  FileText file = ReadLinesAsText(unreadable);
  EXPECT_EQ(file.status, ReadStatus::kUnreadable);
  EXPECT_EQ(file.text, "");
  TextLineFile lines(unreadable, Mode::kRead);
  EXPECT_EQ(lines.read_status(), ReadStatus::kUnreadable);
  EXPECT_TRUE(lines.AtEnd());

  // Cannot even be opened, and not for being absent: a link to itself
  // (a file without the read right does the same, but not for root).
  std::string looped = dir.Path("looped.txt");
  // The link names its own path, so following it fails with ELOOP for every user, root included.
  std::filesystem::create_symlink(looped, looped);
  EXPECT_EQ(ReadLinesAsText(looped).status, ReadStatus::kUnreadable);
  EXPECT_EQ(TextLineFile(looped, Mode::kRead).read_status(),
            ReadStatus::kUnreadable);

  // An empty file gives the same empty text as a missing or unreadable one; only the status tells
  // them apart.
  std::string readable = dir.Path("log.txt");
  WriteBytes(readable, "");
  EXPECT_EQ(TextLineFile(readable, Mode::kRead).read_status(),
            ReadStatus::kRead);
}

// Every way in reads only regular files: a FIFO is not waited on, nor a
// device read without end. A reader that did either would hang or grow
// here; the alarm turns a hang into a failure.
TEST(ReadStatusTest, NoReaderOrAppenderTakesWhatIsNoFile) {
  // `make` puts the object at the path it is given, and `reason` is the exact wording that readers
  // must report for it.
  struct Shape {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const Shape shapes[] = {
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
       "it is a FIFO"},
      {"link to /dev/zero",
       [](const std::string& p) {
         // A link needs no privilege, unlike creating a device node, and it makes the readers
         // judge what the link points to instead of the link itself.
         std::filesystem::create_symlink("/dev/zero", p);
       },
       "it is a character device"},
      {"directory",
       [](const std::string& p) { std::filesystem::create_directory(p); },
       "it is a directory"},
  };
  // SIGALRM is left at its default and ends the whole test program, so the 20 seconds cover the
  // three shapes together.
  alarm(20);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    std::string path = dir.Path("file.txt");
    shape.make(path);
    // A plain blocking open of a FIFO for reading waits until someone opens it for writing, which
    // nobody does here.
    TextLineFile read(path, Mode::kRead);
    EXPECT_EQ(read.read_status(), ReadStatus::kUnreadable);
    EXPECT_EQ(read.read_reason(), shape.reason);
    EXPECT_TRUE(read.AtEnd());
    FileText text = ReadLinesAsText(path);
    EXPECT_EQ(text.status, ReadStatus::kUnreadable);
    EXPECT_EQ(text.reason, shape.reason);
    EXPECT_EQ(ForEachLine(path, [](std::string_view) { return true; }),
              ReadStatus::kUnreadable);
    TextLineFile append(path, Mode::kAppend);
    append.WriteLine("record");
    EXPECT_FALSE(append.Close());
  }
  // Cancelled once the loop is done, or the alarm would still go off and end the program during
  // some later test.
  alarm(0);
}

// An LF gains a CR only if none stands directly before it: in "a\r\n\nb" the first LF stays and
// the second becomes CR LF. A lone CR is left as it is, although the file readers take it as a
// line end.
TEST(WithCrLfLineEndsTest, LoneLfBecomesCrLfAndNothingElseChanges) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {"", ""},
      {"a\nb\n", "a\r\nb\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb", "a\rb"},
      {"a\r\n\nb", "a\r\n\r\nb"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(WithCrLfLineEnds(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace pipkin
