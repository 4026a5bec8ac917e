#include "surflog/lost_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
  {
    LostRecords run(directory);
    run.Add("start lost");
    run.Add("end lost");
    EXPECT_EQ(run.path(), directory + "/surf-log-lost.txt");
  }
  LostRecords next(directory);
  EXPECT_EQ(next.TakeForTheParent(), (Losses{"start lost", "end lost"}));
  EXPECT_FALSE(std::filesystem::exists(next.path()));
  next.Add("later lost");
  EXPECT_EQ(next.TakeForTheParent(),
            (Losses{"start lost", "end lost", "later lost"}));
  EXPECT_EQ(LostRecords(directory).TakeForTheParent(), Losses{});
}

// Where nothing can be noted, the run itself still knows.
TEST(LostRecordsTest, ALossThatCannotBeNotedIsStillToldInTheRun) {
  TempDir dir;
  testing::WriteBytes(dir.Path("file"), "");
  LostRecords run(dir.Path("file/Moravik"));
  run.Add("lost");
  EXPECT_EQ(run.TakeForTheParent(), Losses{"lost"});
}

}  // namespace
}  // namespace pipkin
