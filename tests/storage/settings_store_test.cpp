/*
 * Checks SettingsStore on real files: settings are found whatever the letter case, survive into a
 * new store object, and are kept in one section of a file that only its owner may read. Much of it
 * concerns bad input. A file that cannot be understood gives fallbacks and refuses writes, so its
 * content is not lost, until it is moved aside; a name or value that would not read back the same
 * is refused. Tests often open a second store on the same path to prove that the file holds the
 * value.
 */
#include "storage/settings_store.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/regular_file.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

namespace pipkin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(SettingsStoreTest, FreshStoreGivesDefaultAndCreatesNothing) {
  TempDir dir;
  SettingsStore store(dir.Path("Moravik/Pipkin.conf"));
  EXPECT_EQ(store.ReadSetting("color", "&H00000000&"), "&H00000000&");
  EXPECT_FALSE(store.HasSetting("Password"));
  // Neither building the store nor reading from it may make the directory; that is left to the
  // first write.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Moravik")));
}

TEST(SettingsStoreTest, NamesMatchWithoutRegardToCase) {
  TempDir dir;
  SettingsStore store(dir.Path("Moravik/Pipkin.conf"));
  ASSERT_TRUE(store.WriteSetting("color", "16744576"));
  EXPECT_EQ(store.ReadSetting("COLOR", "&H00000000&"), "16744576");
  ASSERT_TRUE(store.WriteSetting("Password", "verifier"));
  EXPECT_TRUE(store.HasSetting("password"));
  // A write under another spelling replaces the value, never adds one.
  ASSERT_TRUE(store.WriteSetting("PASSWORD", "second"));
  EXPECT_EQ(store.ReadSetting("Password", ""), "second");
  std::string text = ReadBytes(store.file_path());
  // The first spelling stays in the file. Writing PASSWORD after Password changes the value under
  // the old name, so there are never two entries that differ only in case.
  EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
}

TEST(SettingsStoreTest, ValuesPersistAcrossInstances) {
  TempDir dir;
  std::string path = dir.Path("Moravik/Pipkin.conf");
  {
    SettingsStore first(path);
    ASSERT_TRUE(first.WriteSetting("color", "14139132"));
    ASSERT_TRUE(first.WriteSetting("Password", "$argon2id$v=19$m=65536"));
  }
  // A new object has seen none of the writes, so whatever it returns must come from the file.
  SettingsStore second(path);
  EXPECT_EQ(second.ReadSetting("color", "&H00000000&"), "14139132");
  EXPECT_EQ(second.ReadSetting("Password", ""), "$argon2id$v=19$m=65536");
}

TEST(SettingsStoreTest, StoredInSectionAndReadableByOwnerOnly) {
  TempDir dir;
  SettingsStore store(dir.Path("Moravik/Pipkin.conf"));
  ASSERT_TRUE(store.WriteSetting("color", "0"));
  EXPECT_NE(ReadBytes(store.file_path()).find("[Pipkin 1.0]"),
            std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(store.file_path().c_str(), &info), 0);
  // The exact mode is compared, so rights for the group or others would fail the test as well.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(SettingsStoreTest, DamagedStoreIsNotOverwritten) {
  TempDir dir;
  std::string path = dir.Path("Pipkin.conf");
  // Broken twice over: the text is no valid key file, and the last two bytes are not UTF-8.
  std::string damaged = "this is [not a key file\n\xFF\xFE";
  WriteBytes(path, damaged);
  SettingsStore store(path);
  EXPECT_EQ(store.ReadSetting("color", "fallback"), "fallback");
  // A write has to load the existing settings to keep them. If the failed load were taken as an
  // empty store, this call would replace the user's file with a single setting.
  EXPECT_FALSE(store.WriteSetting("color", "0"));
  EXPECT_EQ(ReadBytes(path), damaged);
}

// What each shape of file in the store's place is found to be; none gives
// a value or is written over, and none holds up the reader.
TEST(SettingsStoreTest, AFileThatIsNoSettingsFileIsToldUnreadableOrDamaged) {
  using Kind = SettingsFileState::Kind;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    Kind kind;
    std::string reason;  // "" for GLib's own words
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, Kind::kMissing, ""},
      {"empty", [](const std::string& p) { WriteBytes(p, ""); }, Kind::kFine,
       ""},
      {"random bytes",
       [](const std::string& p) { WriteBytes(p, "\x01\x02[\xFF\n=\x80"); },
       Kind::kDamaged, ""},
      {"too large",
       [](const std::string& p) {
         // Only the size is wrong here: the long run of # is a comment line, which a key file may
         // hold. The section line and the line end take the total over the bound.
         WriteBytes(
             p, "[Pipkin 1.0]\n" + std::string(kSettingsMaxBytes, '#') + "\n");
       },
       Kind::kDamaged, TooLargeReason(kSettingsMaxBytes)},
      {"directory",
       [](const std::string& p) { std::filesystem::create_directory(p); },
       Kind::kUnreadable, "it is a directory"},
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
       Kind::kUnreadable, "it is a FIFO"},
      {"link to /dev/zero",
       [](const std::string& p) {
         std::filesystem::create_symlink("/dev/zero", p);
       },
       Kind::kUnreadable, "it is a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = dir.Path("Pipkin.conf");
    c.make(path);
    SettingsStore store(path);
    // Asked before the write further down, which would create the missing file and change the
    // answer.
    SettingsFileState state = store.CheckFile();
    EXPECT_EQ(state.kind, c.kind);
    // GLib's wording is not fixed, so for its own messages the test asks only that there is one.
    if (c.kind == Kind::kDamaged && c.reason.empty()) {
      EXPECT_FALSE(state.reason.empty());
    } else {
      EXPECT_EQ(state.reason, c.reason);
    }
    EXPECT_EQ(store.ReadSetting("color", "fallback"), "fallback");
    EXPECT_FALSE(store.HasSetting("Password"));
    // Missing and fine, which includes an empty file, are the two states a write may start from.
    bool open = c.kind == Kind::kFine || c.kind == Kind::kMissing;
    // With a FIFO or /dev/zero in place this must fail at once and not wait or read on.
    EXPECT_EQ(store.WriteSetting("color", "0"), open);
  }
}

TEST(SettingsStoreTest, ADamagedFileIsKeptAsideAndTheStoreStartsAgain) {
  TempDir dir;
  std::string path = dir.Path("Pipkin.conf");
  std::string damaged = "this is [not a key file\n";
  SettingsStore store(path);
  std::vector<std::string> kept;
  for (int run = 0; run < 2; ++run) {
    // The run's number at the end tells the two kept files apart, so the test can show that
    // neither was overwritten.
    WriteBytes(path, damaged + std::to_string(run));
    std::string reason;
    std::string aside = store.KeepDamagedFileAside(reason);
    ASSERT_FALSE(aside.empty()) << reason;
    // The file is moved, not copied: its old place must be free for a new store to begin.
    EXPECT_FALSE(std::filesystem::exists(path));
    kept.push_back(aside);
  }
  // The second of a day does not take the first one's place.
  EXPECT_TRUE(kept[0].starts_with(path + ".damaged-20")) << kept[0];
  EXPECT_EQ(kept[1], kept[0] + "-2");
  EXPECT_EQ(ReadBytes(kept[0]), damaged + "0");
  EXPECT_EQ(ReadBytes(kept[1]), damaged + "1");
  // The same store object sees the change, and the write after it starts a new file where the
  // damaged one would have refused it.
  EXPECT_EQ(store.CheckFile().kind, SettingsFileState::Kind::kMissing);
  EXPECT_TRUE(store.WriteSetting("Password", "verifier"));
  EXPECT_TRUE(store.HasSetting("Password"));
}

// Saved again by an editor that puts a byte-order mark first: read as it
// was, and the next write stores plain UTF-8.
TEST(SettingsStoreTest, StoreWithByteOrderMarkIsReadAndWritten) {
  using testing::ByteOrder;
  using testing::Utf16Bytes;
  // Both constants hold the same text and must be changed together, since the cases expect one
  // value whatever the encoding.
  const std::string kText = "[Pipkin 1.0]\r\ncolor=14139132\r\n";
  const std::u16string kText16 = u"[Pipkin 1.0]\r\ncolor=14139132\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"Utf8", "\xEF\xBB\xBF" + kText},
      {"Utf16LittleEndian", Utf16Bytes(kText16, ByteOrder::kLittleEndian)},
      {"Utf16BigEndian", Utf16Bytes(kText16, ByteOrder::kBigEndian)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.Path("Pipkin.conf");
    WriteBytes(path, c.bytes);
    SettingsStore store(path);
    EXPECT_EQ(store.ReadSetting("Color", "fallback"), "14139132");
    EXPECT_TRUE(store.HasSetting("color"));
    ASSERT_TRUE(store.WriteSetting("Password", "verifier"));
    // The first byte is now the bracket itself, so the mark is gone, and so is UTF-16, in which a
    // zero byte would stand beside each of these characters.
    EXPECT_TRUE(ReadBytes(path).starts_with("[Pipkin 1.0]"));
    // The write of another setting must carry this one over from the old encoding.
    EXPECT_EQ(store.ReadSetting("color", "fallback"), "14139132");
    EXPECT_EQ(store.ReadSetting("Password", ""), "verifier");
    ASSERT_TRUE(store.WriteSetting("color", "0"));
    EXPECT_EQ(store.ReadSetting("color", "fallback"), "0");
  }
}

// Whatever a write accepts reads back the same from a new store, names found
// in any letter case; what the store cannot hold is refused and leaves the
// file as it was, open to later writes.
TEST(SettingsStoreTest, WritesReadBackTheSameOrAreRefused) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    std::string name;
    std::string value;
    bool stored;
  };
  // Form feeds draw the finest line: " \f" and "a\f\fb\f" are stored, but "\fa" and "\f\f", which
  // begin with one, are refused. Names are held to stricter rules than values: "a=b" is a good
  // value and a bad name, and a blank may stand inside a name but not at either end.
  const Case kCases[] = {
      {"empty value", "Password", "", true},
      {"line feed", "Password", "a\nb\n", true},
      {"carriage returns", "Password", "\r\na\rb\r", true},
      {"form feeds inside", "Password", "a\f\fb\f", true},
      {"form feed after a blank", "Password", " \f", true},
      {"blanks around", "Password", "  a b  ", true},
      {"only blanks", "Password", "   ", true},
      {"tabs", "Password", "\ta\t", true},
      {"vertical tab first", "Password", "\va", true},
      {"comment signs", "Password", "#a ;b #", true},
      {"comment sign first", "Password", "; a", true},
      {"backslashes", "Password", "\\ \\n \\s \\\\ x\\", true},
      {"key syntax", "Password", "[Pipkin 1.0]\na=b", true},
      {"control and delete", "Password", "\x01\x1f\x7f", true},
      {"UTF-8", "Password", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC", true},
      {"name with blank inside", "Footer colour", "1", true},
      {"name with signs", "a;b#c\\d", "1", true},
      {"name in UTF-8", "Farbe\xC3\xA9", "1", true},
      {"only form feeds", "Password", "\f\f", false},
      {"form feed first", "Password", "\fa", false},
      {"not UTF-8", "Password", "\xFF\xFE", false},
      {"cut UTF-8", "Password", "a\xC3", false},
      {"NUL", "Password", "a\0b"s, false},
      {"name with line feed", "Bad\nName", "x", false},
      {"name with carriage return", "Bad\rName", "x", false},
      {"name with =", "a=b", "x", false},
      {"name with [", "a[fr", "x", false},
      {"name with ]", "a]", "x", false},
      {"name with locale", "color[fr]", "x", false},
      {"empty name", "", "x", false},
      {"name begins with #", "#color", "x", false},
      {"name begins with a blank", " color", "x", false},
      {"name ends with a blank", "color ", "x", false},
      {"name ends with a tab", "color\t", "x", false},
      {"name begins with a form feed", "\fcolor", "x", false},
      {"name with NUL", "co\0lor"s, "x", false},
      {"name not UTF-8", "col\xFFor", "x", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string path = dir.Path("Moravik/Pipkin.conf");
    // Gives the case a file with one setting to lose, so that the checks below can show it
    // untouched. The store is a temporary, so nothing but the file carries over to the next step.
    ASSERT_TRUE(SettingsStore(path).WriteSetting("color", "16744576"));
    std::string before = ReadBytes(path);

    EXPECT_EQ(SettingsStore(path).WriteSetting(c.name, c.value), c.stored);

    SettingsStore reread(path);
    if (c.stored) {
      EXPECT_EQ(reread.ReadSetting(c.name, "fallback"), c.value);
      EXPECT_TRUE(reread.HasSetting(c.name));
      // Changes ASCII letters only. "Farbe\xC3\xA9" becomes "FARBE\xC3\xA9": the two bytes of the
      // accented letter stay, so the name remains valid UTF-8.
      std::string upper(c.name);
      for (char& ch : upper) ch = g_ascii_toupper(ch);
      EXPECT_EQ(reread.ReadSetting(upper, "fallback"), c.value);
    } else {
      // Compares the whole file and not just the one setting, so a refused write may not even
      // reformat it.
      EXPECT_EQ(ReadBytes(path), before);
    }
    EXPECT_EQ(reread.ReadSetting("color", ""), "16744576");
    // Proves that the file still loads: a stored value that broke the syntax would make this write
    // fail.
    ASSERT_TRUE(reread.WriteSetting("color", "0"));
    EXPECT_EQ(SettingsStore(path).ReadSetting("color", ""), "0");
  }
}

TEST(SettingsStoreTest, UnwritableStoreReportsFailure) {
  TempDir dir;
  // A file where the store's directory should be.
  WriteBytes(dir.Path("Moravik"), "");
  SettingsStore store(dir.Path("Moravik/Pipkin.conf"));
  // The directory cannot be made because a plain file has its name. The write must report that by
  // its result, and reading afterwards still gives the fallback.
  EXPECT_FALSE(store.WriteSetting("color", "0"));
  EXPECT_EQ(store.ReadSetting("color", "fallback"), "fallback");
}

TEST(SettingsStoreTest, CurrentUserStoreFollowsXdgConfigHome) {
  // GLib reads XDG_CONFIG_HOME once per process; this is the first ask here.
  TempDir dir;
  // Must come before the call below, and the last argument makes it replace a value that is
  // already set. Only the path is compared, so nothing is written to the directory.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  SettingsStore store = SettingsStore::ForCurrentUser();
  EXPECT_EQ(store.file_path(), dir.Path("Moravik/Pipkin.conf"));
}

}  // namespace
}  // namespace pipkin
