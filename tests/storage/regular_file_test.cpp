/*
 * Checks how RegularFile and ReadRegularFile treat whatever may stand at a path: plain files are
 * read within a bound, absent ones are told apart from unreadable ones, and directories, FIFOs,
 * devices and sockets are refused with a reason. The parameterised cases build one such thing in a
 * fresh directory and compare status, reason and bytes. The later tests use RegularFile directly
 * for missing rights, appending and reading in steps.
 */
#include "storage/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/file_rights.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Each case makes `name` in a fresh directory and reads it with a bound of
// ten bytes.
struct ShapeCase {
  // Used unchanged as the GoogleTest case name, so it may hold no blanks or punctuation and must
  // be unique.
  std::string name;
  std::function<void(const std::string& path)> make;
  ReadStatus status;
  std::string reason;
  std::string bytes;
};

// Binding a Unix socket is what creates its file. The path has to be shorter than sun_path, not
// just as long, to leave room for the NUL that strcpy adds.
void MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the socket file stays
}

class ReadRegularFileTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ReadRegularFileTest, ReadsOnlyRegularFilesWithinTheBound) {
  TempDir dir;
  std::string path = dir.Path("file");
  GetParam().make(path);
  // A FIFO or a device that were waited for or read would never get here.
  FileBytes read = ReadRegularFile(path, 10);
  // Status, reason and bytes are checked together, so a refused file must also give no bytes: the
  // eleven-byte file yields none, not its first ten.
  EXPECT_EQ(read.status, GetParam().status);
  EXPECT_EQ(read.reason, GetParam().reason);
  EXPECT_EQ(read.bytes, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadRegularFileTest,
    ::testing::Values(
        ShapeCase{"Missing", [](const std::string&) {}, ReadStatus::kMissing,
                  "", ""},
        ShapeCase{"DanglingLinkIsMissing",
                  [](const std::string& path) {
                    // The link itself exists but its target does not, and the result is that of
                    // the target.
                    std::filesystem::create_symlink(path + ".gone", path);
                  },
                  ReadStatus::kMissing, "", ""},
        ShapeCase{"PathThroughAFileIsMissing",
                  [](const std::string& path) {
                    // "file" is read as "file.d/file" below a plain file.
                    WriteBytes(path + ".d", "x");
                    // Resolving the link asks for an entry below a plain file. The system reports
                    // that differently from an absent name, yet both must come out as kMissing.
                    std::filesystem::create_symlink(path + ".d/file", path);
                  },
                  ReadStatus::kMissing, "", ""},
        ShapeCase{"Empty",
                  [](const std::string& path) { WriteBytes(path, ""); },
                  ReadStatus::kRead, "", ""},
        ShapeCase{"Regular",
                  [](const std::string& path) { WriteBytes(path, "a\r\nb"); },
                  ReadStatus::kRead, "", "a\r\nb"},
        ShapeCase{
            "JustTheBound",
            [](const std::string& path) { WriteBytes(path, "0123456789"); },
            ReadStatus::kRead, "", "0123456789"},
        ShapeCase{
            "OneByteTooLarge",
            [](const std::string& path) { WriteBytes(path, "0123456789X"); },
            ReadStatus::kUnreadable, TooLargeReason(10), ""},
        ShapeCase{"Directory",
                  [](const std::string& path) {
                    std::filesystem::create_directory(path);
                  },
                  ReadStatus::kUnreadable, "it is a directory", ""},
        ShapeCase{"Fifo",
                  [](const std::string& path) {
                    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                  },
                  ReadStatus::kUnreadable, "it is a FIFO", ""},
        ShapeCase{"LinkToDevZero",
                  [](const std::string& path) {
                    std::filesystem::create_symlink("/dev/zero", path);
                  },
                  ReadStatus::kUnreadable, "it is a character device", ""},
        ShapeCase{"Socket", MakeSocket, ReadStatus::kUnreadable,
                  "it is a socket", ""}),
    [](const auto& info) { return info.param.name; });

TEST(RegularFileTest, FileWithoutReadRightIsUnreadableWithTheSystemsWords) {
  TempDir dir;
  std::string path = dir.Path("file");
  WriteBytes(path, "secret");
  // Done before the hold below, while the process still has its usual power over the file it has
  // just written.
  chmod(path.c_str(), 0);
  // Root would read it all the same.
  testing::FileRightsHold hold;
  if (!hold.holding()) GTEST_SKIP() << "root's power over rights stays";
  FileBytes read = ReadRegularFile(path);
  EXPECT_EQ(read.status, ReadStatus::kUnreadable);
  // Compared with strerror and not with fixed English text, so the check follows the system's own
  // wording.
  EXPECT_EQ(read.reason, std::strerror(EACCES));
  EXPECT_EQ(read.bytes, "");
}

TEST(RegularFileTest, AppendCreatesAMissingFile) {
  TempDir dir;
  std::string path = dir.Path("log");
  RegularFile file =
      RegularFile::Open(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  // kRead here means that the file was opened and is a regular one; the descriptor itself is
  // write-only.
  ASSERT_EQ(file.status(), ReadStatus::kRead);
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(write(file.fd(), "x", 1), 1);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(testing::ReadBytes(path), "x");
}

TEST(RegularFileTest, AppendToAFifoNeitherWaitsNorWrites) {
  TempDir dir;
  std::string path = dir.Path("log");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Both rounds are needed. With no reader, a plain open for writing would wait; with one, it
  // would succeed, so only a check of the file's type can refuse it.
  for (bool with_reader : {false, true}) {
    SCOPED_TRACE(with_reader ? "a reader waits on it" : "no reader");
    // O_NONBLOCK lets this open return at once although nobody has the FIFO open for writing.
    int reader = with_reader ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    RegularFile file = RegularFile::Open(path, O_WRONLY | O_APPEND | O_CREAT);
    EXPECT_EQ(file.status(), ReadStatus::kUnreadable);
    EXPECT_EQ(file.reason(), "it is a FIFO");
    EXPECT_FALSE(file.is_open());
    if (reader >= 0) close(reader);
  }
}

TEST(RegularFileTest, ReadUpToStopsAtTheCount) {
  TempDir dir;
  std::string path = dir.Path("file");
  WriteBytes(path, "abcdef");
  RegularFile file = RegularFile::Open(path);
  ASSERT_EQ(file.status(), ReadStatus::kRead);
  // The size is known from opening, before a byte has been read.
  EXPECT_EQ(file.size(), 6u);
  std::string out;
  ASSERT_TRUE(file.ReadUpTo(out, 4));
  EXPECT_EQ(out, "abcd");
  // Reading goes on where the first call stopped and adds "ef" to the same string. Reaching the
  // end before the count is still a success.
  ASSERT_TRUE(file.ReadUpTo(out, 100));
  EXPECT_EQ(out, "abcdef");
}

}  // namespace
}  // namespace pipkin
