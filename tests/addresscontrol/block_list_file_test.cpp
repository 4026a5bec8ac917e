#include "addresscontrol/block_list_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "support/utf16.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Both times fall in the same second, so that only the nanoseconds tell
// them apart.
constexpr timespec kSavedAt = {1700000000, 100};
constexpr timespec kSavedAgainAt = {1700000000, 200};

void SetModifiedTime(const std::string& path, timespec time) {
  timespec times[2] = {time, time};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(BlockListFileTest, MissingFileBlocksNothingUntilSaved) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  BlockListFile list(path);
  EXPECT_FALSE(list.IsBlocked("http://bad.com/"));

  WriteBytes(path, "bad.com\r\n");
  EXPECT_TRUE(list.IsBlocked("http://bad.com/"));

  std::filesystem::remove(path);
  EXPECT_FALSE(list.IsBlocked("http://bad.com/"));
}

// Whether the list in force is the file as it stands: not before the first
// check, not after a save until the list is put in force, not once the
// file is gone until a check has seen it go.
TEST(BlockListFileTest, IsCurrentOnlyWhileTheListInForceIsTheFile) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "in memory");
    TempDir dir;
    std::string path = dir.Path("nosurf.txt");
    WriteBytes(path, "aaa.com\r\n");
    SetModifiedTime(path, kSavedAt);
    BlockListFile list(path, cached ? dir.Path("cache") : "",
                       BlockListFile::Role::kWriter);
    EXPECT_FALSE(list.IsCurrent());
    EXPECT_TRUE(list.IsBlocked("http://aaa.com/"));
    EXPECT_TRUE(list.IsCurrent());

    WriteBytes(path, "bbb.com\r\n");
    SetModifiedTime(path, kSavedAgainAt);
    EXPECT_FALSE(list.IsCurrent());
    list.Update();
    EXPECT_TRUE(list.IsCurrent());
    EXPECT_TRUE(list.IsBlocked("http://bbb.com/"));

    std::filesystem::remove(path);
    EXPECT_FALSE(list.IsCurrent());
    EXPECT_FALSE(list.IsBlocked("http://bbb.com/"));
    EXPECT_TRUE(list.IsCurrent());
  }
}

// What a Windows editor saves as "Unicode" is the same list.
TEST(BlockListFileTest, ListSavedAsUtf16Blocks) {
  using testing::ByteOrder;
  for (ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    TempDir dir;
    std::string path = dir.Path("nosurf.txt");
    WriteBytes(path,
               testing::Utf16Bytes(u"bad.com\r\nxn--caf-dma.fr\r\n", order));
    BlockListFile list(path);
    EXPECT_TRUE(list.IsBlocked("http://bad.com/"));
    EXPECT_TRUE(list.IsBlocked("http://xn--caf-dma.fr/menu"));
    EXPECT_FALSE(list.IsBlocked("http://good.com/"));
  }
}

// However many byte-order marks an editor put in front, the first entry is
// read as the Addresses tab shows it.
TEST(BlockListFileTest, ByteOrderMarksBeforeTheFirstEntryAreDropped) {
  for (std::string marks : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF"}) {
    TempDir dir;
    std::string path = dir.Path("nosurf.txt");
    WriteBytes(path, marks + "bad.com\r\nworse.com\r\n");
    BlockListFile list(path);
    EXPECT_TRUE(list.IsBlocked("http://bad.com/")) << marks.size();
    EXPECT_TRUE(list.IsBlocked("http://worse.com/"));
  }
}

// Each change leaves all but one part of the file's state as it was, to
// show that every part is looked at, and that an unchanged state is enough
// for the compiled list to be kept.
struct ChangeCase {
  std::string name;
  std::function<void(const TempDir& dir, const std::string& path)> change;
  bool bbb_blocked_after;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class BlockListFileChange : public ::testing::TestWithParam<ChangeCase> {};

// Compiled in memory, and into an image of the cache.
TEST_P(BlockListFileChange, ActsAtNextCheck) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "in memory");
    TempDir dir;
    std::string path = dir.Path("nosurf.txt");
    WriteBytes(path, "aaa.com\r\n");
    SetModifiedTime(path, kSavedAt);
    BlockListFile list(path, cached ? dir.Path("cache") : "",
                       BlockListFile::Role::kWriter);
    ASSERT_TRUE(list.IsBlocked("http://aaa.com/"));
    ASSERT_FALSE(list.IsBlocked("http://bbb.com/"));

    GetParam().change(dir, path);

    EXPECT_EQ(list.IsBlocked("http://bbb.com/"), GetParam().bbb_blocked_after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, BlockListFileChange,
    ::testing::Values(ChangeCase{"SameSizeSameSecondInPlace",
                                 [](const TempDir&, const std::string& path) {
                                   WriteBytes(path, "bbb.com\r\n");
                                   SetModifiedTime(path, kSavedAgainAt);
                                 },
                                 true},
                      ChangeCase{
                          "SameSizeSameTimeNewFileRenamedOver",
                          [](const TempDir& dir, const std::string& path) {
                            std::string saved = dir.Path("nosurf.txt.new");
                            WriteBytes(saved, "bbb.com\r\n");
                            SetModifiedTime(saved, kSavedAt);
                            ASSERT_EQ(std::rename(saved.c_str(), path.c_str()),
                                      0);
                          },
                          true},
                      ChangeCase{"LongerSameTimeInPlace",
                                 [](const TempDir&, const std::string& path) {
                                   WriteBytes(path, "aaa.com\r\nbbb.com\r\n");
                                   SetModifiedTime(path, kSavedAt);
                                 },
                                 true},
                      ChangeCase{"ContentChangedButStateNotKeepsList",
                                 [](const TempDir&, const std::string& path) {
                                   WriteBytes(path, "bbb.com\r\n");
                                   SetModifiedTime(path, kSavedAt);
                                 },
                                 false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pipkin
