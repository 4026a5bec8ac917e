#include "surflog/lost_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/local_family_store.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using Losses = std::vector<std::string>;

// A run notes its losses; the next run's parent is told them once, and
// that run keeps telling them; the run after it hears nothing.
TEST(LostRecordsTest, ALossIsToldInTheNextRunAndThenForgotten) {
  TempDir dir;
  std::string directory = dir.Path("Moravik");
  LocalFamilyStore family_files(AppDirectory(dir.Path("data")), directory);
  {
    LostRecords run(family_files);
    run.Add("start lost");
    run.Add("end lost");
    EXPECT_EQ(run.path(), directory + "/surf-log-lost.txt");
  }
  LostRecords next(family_files);
  EXPECT_EQ(next.TakeForTheParent(), (Losses{"start lost", "end lost"}));
  EXPECT_FALSE(std::filesystem::exists(next.path()));
  next.Add("later lost");
  EXPECT_EQ(next.TakeForTheParent(),
            (Losses{"start lost", "end lost", "later lost"}));
  EXPECT_EQ(LostRecords(family_files).TakeForTheParent(), Losses{});
}

// Where nothing can be noted, the run itself still knows.
TEST(LostRecordsTest, ALossThatCannotBeNotedIsStillToldInTheRun) {
  TempDir dir;
  testing::WriteBytes(dir.Path("file"), "");
  LocalFamilyStore family_files(AppDirectory(dir.Path("data")),
                                dir.Path("file/Moravik"));
  LostRecords run(family_files);
  run.Add("lost");
  EXPECT_EQ(run.TakeForTheParent(), Losses{"lost"});
}

}  // namespace
}  // namespace pipkin
