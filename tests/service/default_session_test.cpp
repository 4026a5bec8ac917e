/*
 * Checks the functions that read and replace the Session and XSession keys in one group of a key
 * file, and those that turn the state before a lock into text and back. All of them work on
 * strings, so no file is touched. A lock reads the old sessions, writes its own, and an unlock
 * passes the old ones to the same writer.
 */
#include "service/default_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pipkin {
namespace {

using Sessions = DefaultSessions;

TEST(DefaultSessionTest, ReadsTheKeysOfItsGroupAlone) {
  struct Case {
    const char* text;
    const char* group;
    // Session first, then XSession; nullopt is a key that is not there, so {} expects neither.
    // Text that cannot be parsed gives the same, not an error.
    Sessions expected;
  } cases[] = {
      {"[User]\nSession=gnome\nXSession=gnome-xorg\nIcon=/x.png\n",
       "User",
       {"gnome", "gnome-xorg"}},
      {"[User]\nXSession=lxqt\n", "User", {std::nullopt, "lxqt"}},
      {"[Desktop]\nSession=xfce\nLanguage=de_DE.utf8\n",
       "Desktop",
       {"xfce", std::nullopt}},
      // Another group's keys are not the account's default.
      {"[Desktop]\nSession=xfce\n", "User", {}},
      {"", "User", {}},
      {"not a key file\n", "User", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadDefaultSessions(c.text, c.group), c.expected) << c.text;
  }
}

TEST(DefaultSessionTest, WritingKeepsTheRestAndPutsBackWhatWasThere) {
  const std::string users =
      "# kept by AccountsService\n[User]\nLanguage=fr_FR.UTF-8\n"
      "XSession=lightdm-xsession\nSystemAccount=false\n";
  // Here {nullopt, "lightdm-xsession"}: the group has no Session key.
  Sessions before = ReadDefaultSessions(users, "User");
  std::string locked =
      WriteDefaultSessions(users, "User", {"pipkin", "pipkin"});
  EXPECT_EQ(ReadDefaultSessions(locked, "User"),
            (Sessions{"pipkin", "pipkin"}));
  EXPECT_NE(locked.find("Language=fr_FR.UTF-8"), std::string::npos) << locked;
  EXPECT_NE(locked.find("SystemAccount=false"), std::string::npos) << locked;
  EXPECT_NE(locked.find("# kept by AccountsService"), std::string::npos);

  // The key the account did not have is gone again, not left empty.
  std::string unlocked = WriteDefaultSessions(locked, "User", before);
  EXPECT_EQ(ReadDefaultSessions(unlocked, "User"), before);
  // Also matches inside "XSession=pipkin", so this covers both keys. The next check starts at the
  // line break to leave out the XSession line, which is rightly back.
  EXPECT_EQ(unlocked.find("Session=pipkin"), std::string::npos) << unlocked;
  EXPECT_EQ(unlocked.find("\nSession="), std::string::npos) << unlocked;
  EXPECT_NE(unlocked.find("Language=fr_FR.UTF-8"), std::string::npos);

  // A file there was none of, or one no display manager could read.
  for (const char* text : {"", "\x01garbage"}) {
    std::string made = WriteDefaultSessions(text, "Desktop", {"pipkin", {}});
    EXPECT_EQ(ReadDefaultSessions(made, "Desktop"),
              (Sessions{"pipkin", std::nullopt}));
  }
}

TEST(DefaultSessionTest, WhatWasThereBeforeTheLockComesBackAsItWas) {
  for (const SessionsBeforeLock& before : {
           SessionsBeforeLock{"AccountsService", {"gnome", "gnome-xorg"}},
           SessionsBeforeLock{"/var/lib/AccountsService/users/ann", {}},
           SessionsBeforeLock{"/home/ann/.dmrc", {"xfce", std::nullopt}},
           // Names with what a key file must escape.
           SessionsBeforeLock{"/home/a b/.dmrc", {" lead\\ing", "x\ny"}},
       }) {
    // Unescaped, the line break in "x\ny" would end the value after x, and the space before "lead"
    // would be dropped on reading.
    EXPECT_EQ(ParseSessionsBeforeLock(SessionsBeforeLockText(before)), before)
        << before.place;
  }
  EXPECT_EQ(ParseSessionsBeforeLock(""), std::nullopt);
  // A record that does not say its place is refused whole, though its session can be read.
  EXPECT_EQ(ParseSessionsBeforeLock("[Before lock]\nSession=gnome\n"),
            std::nullopt);
}

}  // namespace
}  // namespace pipkin
