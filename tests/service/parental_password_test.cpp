/*
 * Checks how ParentalPassword stores and verifies a password, using a real SettingsStore on a file
 * in a temporary directory. What is stored is one setting, "Password", holding an Argon2id string.
 * The tests store a password, read the raw setting, and in some cases write an altered value back
 * before verifying, so they rely on each verification judging what the store holds at that moment.
 */
#include "service/parental_password.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Each member is built from the one declared before it, so their order must stay. Tests write to
// settings_ directly, and password_ works on that same store.
class ParentalPasswordTest : public ::testing::Test {
 protected:
  // The directories of this path do not exist yet; the first successful store has to create them.
  ParentalPasswordTest()
      : settings_(home_.Path("config/Moravik/Pipkin.conf")),
        password_(settings_) {}

  std::string Stored() const { return settings_.ReadSetting("Password", ""); }

  TempDir home_;
  SettingsStore settings_;
  ParentalPassword password_;
};

TEST_F(ParentalPasswordTest, OnlyTheExactTextVerifies) {
  EXPECT_FALSE(password_.HasPassword());
  // With nothing stored even empty text is wrong, unlike after StorePassword("").
  EXPECT_FALSE(password_.VerifyPassword(""));
  ASSERT_TRUE(password_.StorePassword("Blue Fox 7!"));
  EXPECT_TRUE(password_.HasPassword());
  EXPECT_TRUE(password_.VerifyPassword("Blue Fox 7!"));
  for (const char* wrong :
       {"blue fox 7!", "BLUE FOX 7!", "Blue Fox 7", "Blue Fox 7! ",
        " Blue Fox 7!", "", "Blue Fox 7!\n"}) {
    EXPECT_FALSE(password_.VerifyPassword(wrong)) << wrong;
  }
  // The verifier is no readable form of the password.
  EXPECT_EQ(Stored().find("Blue Fox"), std::string::npos);
  EXPECT_EQ(Stored().rfind("$argon2id$", 0), 0u);
}

TEST_F(ParentalPasswordTest, TextIsTakenAsItsUtf8Bytes) {
  // No normalisation takes place: "č" as one character is the bytes C4 8D, while "c" with a
  // combining caron is 63 CC 8C.
  ASSERT_TRUE(password_.StorePassword("Kočička"));
  EXPECT_TRUE(password_.VerifyPassword("Kočička"));
  // The same letters composed otherwise are other bytes.
  EXPECT_FALSE(password_.VerifyPassword("Koc\u030Cic\u030Cka"));
}

TEST_F(ParentalPasswordTest, EmptyTextIsAPassword) {
  ASSERT_TRUE(password_.StorePassword(""));
  EXPECT_TRUE(password_.HasPassword());
  EXPECT_TRUE(password_.VerifyPassword(""));
  EXPECT_FALSE(password_.VerifyPassword(" "));
}

TEST_F(ParentalPasswordTest, EveryStoreDrawsAFreshSalt) {
  ASSERT_TRUE(password_.StorePassword("same"));
  std::string first = Stored();
  ASSERT_TRUE(password_.StorePassword("same"));
  EXPECT_NE(Stored(), first);
  EXPECT_TRUE(password_.VerifyPassword("same"));
}

TEST_F(ParentalPasswordTest, MalformedValuesNeverVerify) {
  ASSERT_TRUE(password_.StorePassword("pw"));
  std::string good = Stored();
  std::string tampered = good;
  // Picks a letter other than the one there, so the value differs from the good one whatever it
  // ended in.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  const std::string kCases[] = {
      "",
      "pw",
      "garbage",
      "$argon2id$",
      good.substr(0, good.size() / 2),
      good.substr(0, good.size() - 1),
      tampered,
      good + std::string(200, 'A'),
      "$argon2id$v=19$m=65536,t=2,p=1$$",
      "$argon2id$v=19$m=0,t=0,p=0$c2FsdHNhbHQ$aGFzaA",
  };
  for (const std::string& value : kCases) {
    ASSERT_TRUE(settings_.WriteSetting("Password", value));
    // A damaged or empty value still counts as a password being set, so spoiling the setting does
    // not make the account look as if it had none.
    EXPECT_TRUE(password_.HasPassword()) << value;
    EXPECT_FALSE(password_.VerifyPassword("pw")) << value;
    EXPECT_FALSE(password_.VerifyPassword("")) << value;
  }
}

TEST_F(ParentalPasswordTest, BlanksAroundAGoodValueAreTrimmed) {
  ASSERT_TRUE(password_.StorePassword("pw"));
  std::string good = Stored();
  for (const std::string& value :
       {"  " + good, good + "\n", "\t" + good + " \r\n"}) {
    ASSERT_TRUE(settings_.WriteSetting("Password", value));
    EXPECT_TRUE(password_.VerifyPassword("pw"));
  }
}

TEST_F(ParentalPasswordTest, NameMatchesWithoutRegardToCase) {
  ASSERT_TRUE(password_.StorePassword("pw"));
  std::string good = Stored();
  TempDir other;
  // The file is written by hand, with the key in lower case, before the store is built on it.
  WriteBytes(other.Path("Pipkin.conf"),
             "[Pipkin 1.0]\npassword=" + good + "\n");
  SettingsStore store(other.Path("Pipkin.conf"));
  EXPECT_TRUE(ParentalPassword(store).VerifyPassword("pw"));
}

TEST_F(ParentalPasswordTest, AStoreThatCannotBeWrittenSaysSo) {
  // The store's directory is a file.
  std::filesystem::create_directories(home_.Path("config"));
  // With a plain file where the directory should be, the write fails even for root, which
  // permission bits alone would not ensure.
  WriteBytes(home_.Path("config/Moravik"), "");
  EXPECT_FALSE(password_.StorePassword("pw"));
  EXPECT_FALSE(password_.HasPassword());
  EXPECT_FALSE(password_.VerifyPassword("pw"));
}

}  // namespace
}  // namespace pipkin
