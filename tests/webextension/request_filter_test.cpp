#include "webextension/request_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// The program's own pages are never blocked, not even by a lone "*", and
// no other file on the disk is ever loaded, whatever the list says.
TEST(RequestFilterTest, OwnPagesAlwaysLoadOtherFilesNever) {
  TempDir app;
  WriteBytes(app.Path("nosurf.txt"), "*\r\n");
  RequestFilter filter(app.Path("nosurf.txt"), app.Path("html"), false);
  std::string own = "file://" + app.Path("html");
  struct Case {
    std::string address;
    bool allowed;
  };
  const Case kCases[] = {
      {own + "/intro.htm", true},
      {own + "/images/a%20b.png?x#top", true},
      {own + "/sub/../intro.htm", true},
      {"file://" + app.Path("nosurf.txt"), false},
      {own + "/../nosurf.txt", false},
      {own + "/..%2Fnosurf.txt", false},
      {own + "/%2E%2E/nosurf.txt", false},
      {own + "-other/page.htm", false},
      {"file:///etc/passwd", false},
      {"http://example.com/", false},
  };
  for (bool stopped : {false, true}) {
    filter.set_address_control_stopped(stopped);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.address);
      bool allowed = c.allowed || (stopped && c.address[0] == 'h');
      EXPECT_EQ(filter.Allows(c.address, ""), allowed);
      // Loaded from the home page, or by a page that is itself a file.
      EXPECT_EQ(filter.Allows(c.address, own + "/intro.htm"), allowed);
      EXPECT_FALSE(filter.Allows(c.address, "file:///etc/passwd"));
    }
  }
}

TEST(RequestFilterTest, BlockedPageLoadsNothingUntilTheControlStops) {
  TempDir app;
  WriteBytes(app.Path("nosurf.txt"), "bad.example\r\n");
  RequestFilter filter(app.Path("nosurf.txt"), app.Path("html"), false);
  EXPECT_TRUE(
      filter.Allows("http://good.example/a.png", "http://good.example/"));
  EXPECT_FALSE(
      filter.Allows("http://bad.example/a.png", "http://good.example/"));
  EXPECT_FALSE(
      filter.Allows("http://good.example/a.png", "http://bad.example/"));
  filter.set_address_control_stopped(true);
  EXPECT_TRUE(filter.Allows("http://bad.example/a.png", "http://bad.example/"));
}

// The page's verdict is kept between its requests, but never past a save
// of the list.
TEST(RequestFilterTest, PageBlockedByASavedListLoadsNothingMore) {
  TempDir app;
  WriteBytes(app.Path("nosurf.txt"), "bad.example\r\n");
  RequestFilter filter(app.Path("nosurf.txt"), app.Path("html"), false);
  EXPECT_TRUE(
      filter.Allows("http://cdn.example/a.png", "http://good.example/"));
  WriteBytes(app.Path("nosurf.txt"), "bad.example\r\ngood.example\r\n");
  EXPECT_FALSE(
      filter.Allows("http://cdn.example/a.png", "http://good.example/"));
  WriteBytes(app.Path("nosurf.txt"), "bad.example\r\n");
  EXPECT_TRUE(
      filter.Allows("http://cdn.example/a.png", "http://good.example/"));
}

}  // namespace
}  // namespace pipkin
