/*
 * Checks how an address is sorted into web, own page or out of bounds, given the directory that
 * holds the program's own pages. The first two tests call ReachOfAddress with plain strings, so
 * their paths need not exist on the disk. The last one builds a small directory tree with symbolic
 * links and asks AddressBounds, because where a link leads can't be read from the spelling of an
 * address.
 */
#include "addresscontrol/address_bounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

constexpr char kOwnPages[] = "/app/html";

TEST(ReachOfAddressTest, RuleTable) {
  struct Case {
    std::string address;
    AddressReach expected;
  };
  constexpr AddressReach kWeb = AddressReach::kWeb;
  constexpr AddressReach kOwn = AddressReach::kOwnPage;
  constexpr AddressReach kOut = AddressReach::kOutOfBounds;
  // Several rows turn on what the path becomes once decoded and its dots resolved:
  // "/app/html/%2e%2e/nosurf.txt" becomes "/app/nosurf.txt", outside the directory, while
  // "/app/html/a/../intro.htm" stays inside. The "htmlx" and "html.htm" rows show that sharing the
  // leading characters isn't enough; the match has to end at a whole path component.
  const Case kCases[] = {
      // Not the disk: the list decides.
      {"http://example.org/", kWeb},
      {"https://example.org/file:///etc/passwd", kWeb},
      {"data:text/html,file:///etc/", kWeb},
      {"about:blank", kWeb},
      {"blob:file:///1234", kWeb},
      {"", kWeb},
      // The program's own pages.
      {"file:///app/html/intro.htm", kOwn},
      {"file:///app/html/", kOwn},
      {"file:///app/html", kOwn},
      {"file:///app/html/games/space.htm?level=2#top", kOwn},
      {"FILE:///app/html/intro.htm", kOwn},
      {"file://localhost/app/html/intro.htm", kOwn},
      {"file://LOCALHOST/app/html/intro.htm", kOwn},
      {"file:/app/html/intro.htm", kOwn},
      {"file:///app//html/./intro.htm", kOwn},
      {"file:///app/html/a/../intro.htm", kOwn},
      {"file:///%61pp/html/intro.htm", kOwn},
      {"  file:///app/html/intro.htm\t", kOwn},
      // The rest of the disk, however it is spelt.
      {"file:///", kOut},
      {"file://", kOut},
      {"file:", kOut},
      {"file:///etc/", kOut},
      {"file:///etc/passwd", kOut},
      {"file:///app/nosurf.txt", kOut},
      {"file:///app/", kOut},
      {"file:///app/html/../nosurf.txt", kOut},
      {"file:///app/html/%2e%2e/nosurf.txt", kOut},
      {"file:///app/html/..%2Fnosurf.txt", kOut},
      {"file:///app/html/..%2fnosurf.txt", kOut},
      {"file:///app/html\\..\\log.txt", kOut},
      {"file:///app/html/..%5Clog.txt", kOut},
      {"file:///app/html/%2E%2E%5C%2E%2E%5Cetc/passwd", kOut},
      {"file:///app/html%2F..%2F..%2Fetc%2Fpasswd", kOut},
      {"file:///app/htmlx/intro.htm", kOut},
      {"file:///app/html.htm", kOut},
      {"file:///app/html/intro.htm%00.txt", kOut},
      {"file:etc/passwd", kOut},
      {"file:app/html/intro.htm", kOwn},
      {"file://evil.example/app/html/intro.htm", kOut},
      {"file://127.0.0.1/app/html/intro.htm", kOut},
      {"file:///app/html/../../../../etc/passwd", kOut},
      {"view-source:file:///etc/passwd", kOut},
      {"VIEW-SOURCE:view-source:file:///etc/passwd", kOut},
      {"view-source: \x01"
       "file:///etc/passwd",
       kOut},
      {"\x01 file:///etc/passwd", kOut},
      {"fi\tle:///etc/passwd", kOut},
      {"fi\nle:///etc/passwd", kOut},
  };
  for (const Case& c : kCases) {
    // The address is printed on failure because the loop goes on after a mismatch, and the line
    // number alone would not tell which row failed.
    EXPECT_EQ(ReachOfAddress(c.address, kOwnPages), c.expected) << c.address;
  }
}

TEST(ReachOfAddressTest, OwnPagesDirectorySpelling) {
  // The directory as the program builds it, and the root as a degenerate
  // installation that holds everything.
  EXPECT_EQ(ReachOfAddress("file:///app/html/intro.htm", "/app/./html/"),
            AddressReach::kOwnPage);
  // The directory is a plain path with a real space, so the two match only after %20 in the
  // address is decoded.
  EXPECT_EQ(ReachOfAddress("file:///my%20app/html/intro.htm", "/my app/html"),
            AddressReach::kOwnPage);
  EXPECT_EQ(ReachOfAddress("file:///etc/passwd", ""),
            AddressReach::kOutOfBounds);
}

TEST(AddressBoundsTest, LinksThatLeadOutAreOutOfBounds) {
  TempDir app;
  std::filesystem::create_directories(app.path() / "html" / "games");
  WriteBytes(app.Path("html/intro.htm"), "<title>Home</title>");
  WriteBytes(app.Path("nosurf.txt"), "*\r\n");
  // By its spelling this link lies inside html, but its target is one level above.
  std::filesystem::create_symlink(app.Path("nosurf.txt"),
                                  app.Path("html/list.htm"));
  std::filesystem::create_directory_symlink("/etc", app.Path("html/etc"));
  // A link whose target stays inside html, so that refusing every link would fail the test too.
  std::filesystem::create_symlink(app.Path("html/intro.htm"),
                                  app.Path("html/games/home.htm"));
  AddressBounds bounds(app.Path("html"));
  // The path has to be absolute: its leading slash leaves the host empty, where otherwise its
  // first component would be read as a host.
  std::string own = "file://" + app.Path("html");

  EXPECT_EQ(bounds.Reach(own + "/intro.htm"), AddressReach::kOwnPage);
  EXPECT_EQ(bounds.Reach(own + "/games/home.htm"), AddressReach::kOwnPage);
  // Not there: nothing to show but the engine's error page.
  EXPECT_EQ(bounds.Reach(own + "/missing.htm"), AddressReach::kOwnPage);
  EXPECT_EQ(bounds.Reach(own + "/list.htm"), AddressReach::kOutOfBounds);
  EXPECT_EQ(bounds.Reach(own + "/etc/"), AddressReach::kOutOfBounds);
  // Here the link is in the middle of the path, so checking only the last component would miss it.
  EXPECT_EQ(bounds.Reach(own + "/etc/passwd"), AddressReach::kOutOfBounds);
  EXPECT_EQ(bounds.Reach("file://" + app.Path("nosurf.txt")),
            AddressReach::kOutOfBounds);
  EXPECT_EQ(bounds.Reach("http://example.org/"), AddressReach::kWeb);

  // An application directory reached through a link is still its own.
  TempDir elsewhere;
  std::filesystem::create_directory_symlink(app.path(),
                                            elsewhere.Path("pipkin"));
  // The directory itself has to be resolved as well: intro.htm really lies under the first
  // temporary directory, which doesn't begin with the path given here.
  AddressBounds linked(elsewhere.Path("pipkin/html"));
  EXPECT_EQ(linked.Reach("file://" + elsewhere.Path("pipkin/html/intro.htm")),
            AddressReach::kOwnPage);
  EXPECT_EQ(linked.Reach("file://" + elsewhere.Path("pipkin/html/list.htm")),
            AddressReach::kOutOfBounds);
}

}  // namespace
}  // namespace pipkin
