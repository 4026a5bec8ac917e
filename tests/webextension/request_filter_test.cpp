#include "webextension/request_filter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "addresscontrol/compiled_list_cache.h"
#include "addresscontrol/grants.h"
#include "support/file_rights.h"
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

// A list that cannot be read in the web process blocks every address but
// the program's own pages, whether the program's image is looked for or
// the list compiled here; nothing waits for what never comes.
TEST(RequestFilterTest, ListThatCannotBeReadLetsOnlyOwnPagesLoad) {
  testing::FileRightsHold rights;
  struct Shape {
    const char* name;
    std::function<void(const std::string& path)> make;
  };
  const Shape kShapes[] = {
      {"no read right",
       [](const std::string& path) {
         testing::WriteUnreadable(path, "bad.example\r\n");
       }},
      {"directory",
       [](const std::string& path) {
         std::filesystem::create_directory(path);
       }},
      {"FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
      {"link to /dev/zero",
       [](const std::string& path) {
         std::filesystem::create_symlink("/dev/zero", path);
       }},
  };
  for (const Shape& shape : kShapes) {
    if (!rights.holding() && shape.name == kShapes[0].name) continue;
    for (bool mapped : {true, false}) {
      SCOPED_TRACE(std::string(shape.name) + (mapped ? ", mapped" : ""));
      TempDir app;
      shape.make(app.Path("nosurf.txt"));
      RequestFilter filter(app.Path("nosurf.txt"), app.Path("html"), false,
                           mapped ? app.Path("cache") : "");
      filter.Prepare();
      std::string home = "file://" + app.Path("html/intro.htm");
      EXPECT_TRUE(filter.Allows(home, ""));
      EXPECT_TRUE(filter.Allows("file://" + app.Path("html/a.png"), home));
      EXPECT_FALSE(filter.Allows("http://good.example/", home));
      EXPECT_FALSE(filter.Allows("http://good.example/", ""));
      EXPECT_FALSE(filter.Allows(home, "http://good.example/"));
      filter.set_address_control_stopped(true);
      EXPECT_TRUE(filter.Allows("http://good.example/", home));
    }
  }
}

// While the web process waits for the program's compile of a long list,
// the program's own pages go on loading: the home page never waits for a
// list it does not depend on.
TEST(RequestFilterTest, OwnPagesLoadWhileTheListIsAwaited) {
  TempDir app;
  std::string list = app.Path("nosurf.txt");
  WriteBytes(list, "bad.example\r\n");
  std::string cache = app.Path("cache");
  std::filesystem::create_directory(cache);
  // A compile under way, as the program's temporary file says.
  CompiledListCache images(list, cache);
  std::string name =
      std::filesystem::path(images.ImagePath(*StatListFile(list)))
          .filename()
          .string();
  std::string key = name.substr(std::string("blocklist-").size(), 16);
  std::string temp = cache + "/.blocklist-" + key + "-ABCDEF.tmp";
  WriteBytes(temp, "");
  ASSERT_TRUE(images.CompileUnderWay());

  RequestFilter filter(list, app.Path("html"), false, cache);
  std::atomic<bool> prepared = false;
  std::thread preparing([&] {
    filter.Prepare();
    prepared = true;
  });
  // The wait has begun once it watches the directory.
  auto watching = [] {
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(fd.path(), error).string() ==
          "anon_inode:inotify") {
        return true;
      }
    }
    return false;
  };
  // No main loop tells of it: looked at until it is so.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!watching() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(watching());
  std::string home = "file://" + app.Path("html/intro.htm");
  EXPECT_TRUE(filter.Allows(home, ""));
  EXPECT_TRUE(filter.Allows("file://" + app.Path("html/a.png"), home));
  EXPECT_FALSE(filter.Allows("file:///etc/passwd", home));
  EXPECT_FALSE(prepared);

  // The program's image comes; the web pages are checked with it.
  BlockListFile program(list, cache, BlockListFile::Role::kWriter);
  program.Update();
  std::filesystem::remove(temp);
  preparing.join();
  EXPECT_FALSE(filter.Allows("http://bad.example/", home));
  EXPECT_TRUE(filter.Allows("http://good.example/", home));
}

// As in a web process: the page's checks, the messages that bring each
// list the program puts in force and each change of the grants, and the
// Prepare() the process starts on a thread of its own, waiting for the
// program's first image, all at once. What no version of the list blocks
// is never refused, and what each blocks is never let through, whichever
// version a check meets. Under a thread or address sanitizer it also
// finds the filter's races.
TEST(RequestFilterTest, ChecksHoldWhileTheListAndTheGrantsChangeBeside) {
  TempDir app;
  std::string list = app.Path("nosurf.txt");
  std::string cache = app.Path("cache");
  std::filesystem::create_directory(cache);
  WriteBytes(list, "always.example\r\n");
  RequestFilter filter(list, app.Path("html"), false, cache);
  std::thread preparing([&] { filter.Prepare(); });

  std::atomic<bool> done = false;
  std::atomic<int> checks = 0;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> checking;
  for (int i = 0; i < 3; ++i) {
    checking.emplace_back([&] {
      while (!done) {
        wrong += !filter.Allows("http://never.example/a.png",
                                "http://page.example/");
        wrong += filter.Allows("http://always.example/a.png",
                               "http://page.example/");
        wrong += filter.Allows("http://page.example/a.png",
                               "http://always.example/");
        filter.Allows("http://sometimes.example/", "");
        filter.Allows("http://granted.example/", "http://sometimes.example/");
        ++checks;
      }
    });
  }
  std::thread granting([&] {
    int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    for (int i = 0; !done; ++i) {
      filter.set_grants(ParseGrantsFile(GrantsFileText(
          {SiteGrant("http://granted.example/", now, now + 600 + i % 7)})));
    }
  });
  BlockListFile program(list, cache, BlockListFile::Role::kWriter);
  for (int save = 0; save < 30; ++save) {
    if (save > 0) {
      WriteBytes(list, save % 2 == 0 ? "always.example\r\nsometimes.example\r\n"
                                     : "always.example\r\n");
    }
    program.Update();
    filter.FollowList(*program.Announcement());
    filter.set_address_control_stopped(false);
  }
  preparing.join();
  // Some checks at least meet the last list.
  int before = checks;
  while (checks < before + 6) std::this_thread::yield();
  done = true;
  for (std::thread& thread : checking) thread.join();
  granting.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace pipkin

namespace pipkin {
namespace {

// What the program tells the web processes of a grant: they end it on
// their own clock, to the second, for the page and for what it loads.
TEST(RequestFilterTest, GrantLetsTheSiteThroughUntilItEnds) {
  TempDir app;
  WriteBytes(app.Path("nosurf.txt"), "games.test\r\nzoo\r\n");
  RequestFilter filter(app.Path("nosurf.txt"), app.Path("html"), false);
  int64_t now = 1'800'000'000;
  filter.set_clock([&] { return now; });
  const int64_t end = now + 15 * 60;
  filter.set_grants(ParseGrantsFile(
      GrantsFileText({SiteGrant("http://games.test/", now, end),
                      PageGrant("http://pets.test/zoo.htm", now, end)})));
  const std::string page = "http://games.test/play";
  struct Case {
    std::string address;
    std::string page;
  };
  const Case kCases[] = {
      {page, ""},
      {"http://cdn.games.test/sprite.png", page},
      {"http://games.test/api", "http://other.test/"},
      {"http://pets.test/zoo.htm", ""},
  };
  for (int64_t at : {now, end - 1}) {
    now = at;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.address + " at +" + std::to_string(at % 10000));
      EXPECT_TRUE(filter.Allows(c.address, c.page));
    }
  }
  // A page grant is that page alone.
  EXPECT_FALSE(filter.Allows("http://pets.test/zoo2.htm", ""));
  now = end;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address + " at the end");
    EXPECT_FALSE(filter.Allows(c.address, c.page));
  }
  // The page of an ended grant loads nothing more, not even from a host
  // the list leaves alone.
  EXPECT_FALSE(filter.Allows("http://other.test/a.png", page));
}

// The policy reaches a web process two ways, the word to every process
// and the view's own before a load, in either order: a copy older than the
// one followed changes nothing, and a malformed one is not followed.
TEST(RequestFilterTest, PolicyOvertakenByANewerOneChangesNothing) {
  TempDir app;
  WriteBytes(app.Path("nosurf.txt"), "listed.example\r\n");
  RequestFilter filter(app.Path("nosurf.txt"), app.Path("html"), false);
  const std::string listed = "http://listed.example/";
  int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  FilterPolicy granted{3, false,
                       GrantsFileText({SiteGrant(listed, now - 10, now + 600)}),
                       std::nullopt};
  FilterPolicy stopped{2, true, "", std::nullopt};
  FilterPolicy none{4, false, "", std::nullopt};
  EXPECT_FALSE(filter.Allows(listed, ""));
  EXPECT_EQ(filter.FollowPolicy(granted), 3u);
  EXPECT_TRUE(filter.Allows(listed, ""));
  // Late: neither its switch nor its missing grant holds.
  EXPECT_EQ(filter.FollowPolicy(stopped), 3u);
  EXPECT_TRUE(filter.Allows(listed, ""));
  EXPECT_EQ(filter.FollowPolicy(granted), 3u);
  EXPECT_EQ(filter.FollowPolicy(none), 4u);
  EXPECT_FALSE(filter.Allows(listed, ""));

  // As the messages carry it, and nothing else.
  for (const FilterPolicy& policy :
       {granted, FilterPolicy{5, true, "", ListAnnouncement{}}}) {
    GVariant* sent = g_variant_ref_sink(FilterPolicyVariant(policy));
    EXPECT_EQ(ReadFilterPolicy(sent), policy);
    g_variant_unref(sent);
  }
  GVariant* wrong =
      g_variant_ref_sink(g_variant_new("(tbs)", guint64{9}, TRUE, ""));
  EXPECT_EQ(ReadFilterPolicy(wrong), std::nullopt);
  g_variant_unref(wrong);
  GVariant* unknown_list = g_variant_ref_sink(
      g_variant_new("(tbsv)", guint64{9}, TRUE, "", g_variant_new("(s)", "x")));
  EXPECT_EQ(ReadFilterPolicy(unknown_list), std::nullopt);
  g_variant_unref(unknown_list);
}

}  // namespace
}  // namespace pipkin
