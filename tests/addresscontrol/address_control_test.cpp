// The address control's list in force as the child's window and the
// parent's tab learn of it: told from the main loop, with no check asked.
#include "addresscontrol/address_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "storage/local_family_store.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WaitUntil;
using testing::WriteBytes;

// One list path is taken through four states: a directory, nothing, a directory again, then a
// readable file. Each step waits for the count of notices to reach exactly the next number, so a
// notice that is missed or sent twice fails the test.
TEST(AddressControlTest, ListThatCannotBeReadIsToldAtStartAndUntilMended) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  // A directory cannot be read as a list even by root, so this needs no change of file rights.
  std::filesystem::create_directory(path);
  ::testing::internal::CaptureStderr();
  AddressControl control(LocalFamilyStore(AppDirectory(dir.path().string())),
                         dir.Path("cache"));
  int told = 0;
  // Set only after construction, the callback must still hear of the problem found at the start.
  control.set_on_list_status_changed([&] { ++told; });
  ASSERT_TRUE(WaitUntil([&] { return told == 1; }));
  EXPECT_EQ(control.BlockListStatus(),
            (ListStatus{ListProblem::kUnreadable, "it is a directory"}));
  EXPECT_EQ(control.CheckAddress("http://good.example/"),
            AddressCheck::kBlocked);
  // The parent's switch still lets everything through.
  control.SetAddressControlStopped(true);
  EXPECT_EQ(control.CheckAddress("http://good.example/"),
            AddressCheck::kControlStopped);
  control.SetAddressControlStopped(false);
  // This also ends the capture, so what is printed in the later steps is not checked.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                path + " cannot be read: it is a directory"),
            std::string::npos);

  // Removed, it is a missing list, which blocks nothing.
  std::filesystem::remove(path);
  ASSERT_TRUE(WaitUntil([&] { return told == 2; }));
  EXPECT_EQ(control.BlockListStatus(), ListStatus{});
  EXPECT_EQ(control.CheckAddress("http://good.example/"),
            AddressCheck::kAllowed);

  std::filesystem::create_directory(path);
  ASSERT_TRUE(WaitUntil([&] { return told == 3; }));
  EXPECT_EQ(control.BlockListStatus().problem, ListProblem::kUnreadable);
  // Nothing waits between the removal and the write, so the two together are expected to give one
  // notice, the fourth.
  std::filesystem::remove(path);
  WriteBytes(path, "bad.example\r\n");
  ASSERT_TRUE(WaitUntil([&] { return told == 4; }));
  EXPECT_EQ(control.BlockListStatus(), ListStatus{});
  EXPECT_EQ(control.CheckAddress("http://good.example/"),
            AddressCheck::kAllowed);
  EXPECT_EQ(control.CheckAddress("http://bad.example/"),
            AddressCheck::kBlocked);
  // The address checks since the last wait must have added no notice.
  EXPECT_EQ(told, 4);
}

TEST(AddressControlTest, ListPastItsBudgetIsToldToTheParent) {
  TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  std::string lines;
  // The multiplier keeps the numbers distinct (0, 7919, 15838 and so on), and the ending comes
  // after the digits, so no two keywords share it as part of a common prefix.
  for (int i = 0; i < 20000; ++i) {
    lines += "keyword" + std::to_string(i * 7919) + "xyzzy\r\n";
  }
  WriteBytes(path, lines);
  ::testing::internal::CaptureStderr();
  // 4 << 20 is 4,194,304 bytes, the "4 MB" of the message expected below.
  AddressControl control(LocalFamilyStore(AppDirectory(dir.path().string())),
                         dir.Path("cache"), CompileBudget{4 << 20, 0, 4 << 20});
  // With no callback set, the wait polls the status itself.
  ASSERT_TRUE(WaitUntil([&] {
    return control.BlockListStatus().problem == ListProblem::kOverBudget;
  }));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(control.CheckAddress("http://good.example/"),
            AddressCheck::kBlocked);
  EXPECT_EQ(ListNotUsedMessage(path, control.BlockListStatus()),
            "Pipkin cannot use the block list\n" + path +
                "\nbecause compiling it would take more than the 4 MB of "
                "memory a block list may take.\nEvery address is blocked "
                "until the list is changed.");
  // A status without a problem gives no message at all.
  EXPECT_EQ(ListNotUsedMessage(path, ListStatus{}), "");
}

}  // namespace
}  // namespace pipkin
