#include "service/password_attempts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "service/parental_password.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::FakeClock;
using testing::TempDir;

TEST(SecondsToWaitAfterTest, ThreeFreeTriesThenDoublingUpToFiveMinutes) {
  struct Case {
    int wrong;
    int wait;
  };
  constexpr Case kCases[] = {{0, 0},   {1, 0},   {2, 0},    {3, 5},
                             {4, 10},  {5, 20},  {6, 40},   {7, 80},
                             {8, 160}, {9, 300}, {10, 300}, {1000000, 300}};
  for (const Case& c : kCases) {
    EXPECT_EQ(SecondsToWaitAfter(c.wrong), c.wait) << c.wrong;
  }
}

class PasswordAttemptsTest : public ::testing::Test {
 protected:
  PasswordAttemptsTest() : settings_(Path()), attempts_(settings_, clock_) {}

  std::string Path() const { return home_.Path("config/Moravik/Pipkin.conf"); }
  void Advance(int seconds) { clock_.Advance(seconds); }
  void Wrong(int times) {
    for (int i = 0; i < times; ++i) attempts_.RecordWrong();
  }

  TempDir home_;
  FakeClock clock_;
  SettingsStore settings_;
  PasswordAttempts attempts_;
};

TEST_F(PasswordAttemptsTest, WaitCountsDownWithTheClockAndTheRightOneEndsIt) {
  Wrong(2);
  EXPECT_EQ(attempts_.SecondsToWait(), 0);
  Wrong(1);
  EXPECT_EQ(attempts_.SecondsToWait(), 5);
  Advance(2);
  EXPECT_EQ(attempts_.SecondsToWait(), 3);
  Advance(3);
  EXPECT_EQ(attempts_.SecondsToWait(), 0);
  // Still in a row: the next wrong one waits twice as long.
  Wrong(1);
  EXPECT_EQ(attempts_.SecondsToWait(), 10);
  Advance(10);
  attempts_.RecordRight();
  Wrong(2);
  EXPECT_EQ(attempts_.SecondsToWait(), 0);
}

TEST_F(PasswordAttemptsTest, CountIsKeptBesideTheVerifierAcrossARestart) {
  ParentalPassword password(settings_);
  ASSERT_TRUE(password.StorePassword("Secret"));
  Wrong(4);
  Advance(4);

  SettingsStore restarted_store(Path());
  PasswordAttempts restarted(restarted_store, clock_);
  EXPECT_EQ(restarted.SecondsToWait(), 6);
  EXPECT_EQ(restarted_store.ReadSetting("WrongPasswords", ""), "4");
  EXPECT_EQ(restarted_store.ReadSetting("LastWrongPassword", ""),
            std::to_string(UnixSeconds(clock_.Now()) - 4));
  EXPECT_TRUE(ParentalPassword(restarted_store).VerifyPassword("Secret"));

  restarted.RecordRight();
  EXPECT_EQ(restarted_store.ReadSetting("WrongPasswords", ""), "0");
  EXPECT_EQ(attempts_.SecondsToWait(), 0);
}

// Whatever the stored values hold, a wait ends: none lasts longer than the
// longest, counted from when it is first seen.
TEST_F(PasswordAttemptsTest, StoredValuesOutOfTheOrdinaryStillEndTheirWait) {
  // The last wrong try: "+N" is N seconds from now, anything else stored
  // as it stands.
  struct Case {
    const char* wrong;
    const char* last_wrong;
    int wait;
  };
  constexpr Case kCases[] = {
      // A clock set back since, or a time written by hand.
      {"3", "+1000000", 5},
      {"3", "soon", 5},
      {"3", "", 5},
      // A count that is no count is the worst.
      {"many", "+0", 300},
      {"99999999999999999999", "+0", 300},
      {"-4", "+0", 300},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.wrong) + " at " + c.last_wrong);
    std::string last_wrong = c.last_wrong;
    if (last_wrong.starts_with('+')) {
      last_wrong = std::to_string(UnixSeconds(clock_.Now()) +
                                  std::stoll(last_wrong.substr(1)));
    }
    ASSERT_TRUE(settings_.WriteSetting("WrongPasswords", c.wrong));
    ASSERT_TRUE(settings_.WriteSetting("LastWrongPassword", last_wrong));
    PasswordAttempts attempts(settings_, clock_);
    EXPECT_EQ(attempts.SecondsToWait(), c.wait);
    Advance(c.wait);
    EXPECT_EQ(attempts.SecondsToWait(), 0);
  }
}

TEST_F(PasswordAttemptsTest, WrongTriesCountForTheRunWhenTheStoreRefusesThem) {
  // The settings store's directory is a file: nothing can be written.
  std::filesystem::create_directories(home_.Path("config"));
  testing::WriteBytes(home_.Path("config/Moravik"), "");
  Wrong(3);
  EXPECT_EQ(attempts_.SecondsToWait(), 5);
  Advance(5);
  Wrong(1);
  EXPECT_EQ(attempts_.SecondsToWait(), 10);
}

}  // namespace
}  // namespace pipkin
