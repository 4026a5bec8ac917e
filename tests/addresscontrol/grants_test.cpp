/*
 * Checks how grants that run for a limited time are matched, written as text and kept. The first
 * tests work on plain vectors of Grant, asking what they open and when they end; the later ones
 * put a GrantStore over a temporary directory. Each check passes its own time as an offset from
 * kStart, so nothing waits on a clock. A grant holds from its first second up to, but not
 * including, its end. Several stores over one directory play a restart or a second run, and Load
 * reads what the others saved.
 */
#include "addresscontrol/grants.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addresscontrol/grant_store.h"
#include "storage/local_family_store.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The expected file text further down spells this number out in digits, so the two must change
// together.
constexpr int64_t kStart = 1'800'000'000;
constexpr int64_t kQuarter = 15 * 60;

// A site grant for 15 minutes: the host and its subdomains, from its first
// second to its last, and nothing else.
TEST(GrantsTest, SiteGrantAllowsItsHostsUntilItsLastSecond) {
  std::vector<Grant> grants = {SiteGrant("https://Games.Example.org/play?x=1",
                                         kStart, kStart + kQuarter)};
  EXPECT_EQ(grants[0].target, "games.example.org");
  struct Case {
    const char* address;
    int64_t at;
    bool allowed;
  };
  // Two refused hosts contain the granted name: evilgames.example.org ends with it but has no dot
  // before it, and games.example.org.evil.test begins with it. Comparing bare text at either end
  // would let one of them in. The file address has the name in its path and no host.
  const Case kCases[] = {
      {"https://games.example.org/", kStart, true},
      {"http://games.example.org/other/page", kStart + kQuarter - 1, true},
      {"https://www.games.example.org/a.png", kStart + 600, true},
      {"wss://games.example.org/socket", kStart + 600, true},
      // 15:00: the first second after the grant.
      {"https://games.example.org/", kStart + kQuarter, false},
      {"https://games.example.org/", kStart - 1, false},
      {"https://example.org/", kStart, false},
      {"https://evilgames.example.org/", kStart, false},
      {"https://games.example.org.evil.test/", kStart, false},
      {"games.example.org", kStart, true},
      {"file:///games.example.org", kStart, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.address) + " at +" +
                 std::to_string(c.at - kStart));
    EXPECT_EQ(GrantsAllowAddress(grants, c.address, c.at), c.allowed);
  }
  EXPECT_TRUE(GrantsAllowHost(grants, "GAMES.example.org", kStart));
  EXPECT_TRUE(GrantsAllowHost(grants, "cdn.games.example.org", kStart + 899));
  EXPECT_FALSE(GrantsAllowHost(grants, "games.example.org", kStart + 900));
  EXPECT_FALSE(GrantsAllowHost(grants, "example.org", kStart));
}

TEST(GrantsTest, PageGrantAllowsThatPageAlone) {
  // The grant is made with #lions and must still match with #tigers or no fragment, while another
  // query is another page.
  std::vector<Grant> grants = {PageGrant(
      "https://example.org/zoo?animal=cat#lions", kStart, kStart + kQuarter)};
  EXPECT_TRUE(GrantsAllowAddress(grants, "https://example.org/zoo?animal=cat",
                                 kStart + 1));
  EXPECT_TRUE(GrantsAllowAddress(
      grants, "https://example.org/zoo?animal=cat#tigers", kStart + 1));
  EXPECT_FALSE(GrantsAllowAddress(grants, "https://example.org/zoo?animal=dog",
                                  kStart + 1));
  EXPECT_FALSE(GrantsAllowAddress(grants, "https://example.org/", kStart + 1));
  // A host does not say which page is wanted, so a page grant cannot open it.
  EXPECT_FALSE(GrantsAllowHost(grants, "example.org", kStart + 1));
  EXPECT_FALSE(GrantsAllowAddress(grants, "https://example.org/zoo?animal=cat",
                                  kStart + kQuarter));
}

TEST(GrantsTest, TimeGrantsAndEndsAhead) {
  std::vector<Grant> grants = {
      Grant{Grant::Kind::kTime, "", kStart, kStart + 1800},
      Grant{Grant::Kind::kTime, "", kStart, kStart + 900},
      SiteGrant("http://a.test/", kStart, kStart + 600)};
  // Both time grants hold at +10, and the later end counts: 1800, not 900.
  EXPECT_EQ(TimeGrantedUntil(grants, kStart + 10), kStart + 1800);
  EXPECT_EQ(TimeGrantedUntil(grants, kStart + 1800), std::nullopt);
  EXPECT_EQ(NextGrantEnd(grants, kStart), kStart + 600);
  // An end that falls on the given second is no longer ahead, so +600 gives the next one, 900.
  EXPECT_EQ(NextGrantEnd(grants, kStart + 600), kStart + 900);
  EXPECT_EQ(NextGrantEnd(grants, kStart + 1800), std::nullopt);
  // A time grant opens no site.
  EXPECT_FALSE(GrantsAllowAddress({grants[0]}, "http://b.test/", kStart));
}

TEST(GrantsTest, FileKeepsEveryGrantAndLeavesDamagedLinesOut) {
  std::vector<Grant> grants = {
      SiteGrant("http://a.test/", kStart, kStart + 600),
      PageGrant("http://b.test/page?q=1", kStart, kStart + 60),
      Grant{Grant::Kind::kTime, "", kStart, kStart + 900}};
  std::string text = GrantsFileText(grants);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "site\ta.test\t1800000000\t1800000600\r\n");
  EXPECT_EQ(ParseGrantsFile(text), grants);
  // Each line breaks one rule. 1e3 would be 1000 to a reader of floating-point numbers and so come
  // before 2000; only plain digits count as a time here.
  std::string damaged =
      "site\tc.test\t100\r\n"        // a field short
      "site\tc.test\t100\t50\r\n"    // ends first
      "site\t\t100\t200\r\n"         // no host
      "gift\tc.test\t100\t200\r\n"   // no kind
      "site\tc.test\t1e3\t2000\r\n"  // no number
      "site\tc.test\t100\t200\textra\r\n";
  // The damaged lines stand first, so the sound ones are found only if reading goes on past them.
  EXPECT_EQ(ParseGrantsFile(damaged + text), grants);
}

// The store is what a restart finds again; a grant ended now is gone from
// the file at once.
TEST(GrantStoreTest, GrantsSurviveARestartUntilEndedOrOver) {
  TempDir app;
  LocalFamilyStore family_files{AppDirectory(app.path().string())};
  Grant site = SiteGrant("http://a.test/", kStart, kStart + kQuarter);
  Grant page = PageGrant("http://b.test/p", kStart, kStart + 60);
  {
    // The block ends this store before the next one loads, so what is found afterwards comes from
    // the file.
    GrantStore store{family_files};
    store.Load();
    EXPECT_TRUE(store.grants().empty());
    ASSERT_TRUE(store.Add(site, kStart));
    ASSERT_TRUE(store.Add(page, kStart));
  }
  GrantStore restarted{family_files};
  restarted.Load();
  EXPECT_EQ(restarted.grants(), (std::vector<Grant>{site, page}));
  EXPECT_EQ(restarted.InForceAt(kStart + 60), std::vector<Grant>{site});

  // At +100 the page grant, over since +60, goes from the file together with the site grant.
  ASSERT_TRUE(restarted.EndNow(site, kStart + 100));
  EXPECT_FALSE(
      GrantsAllowAddress(restarted.grants(), "http://a.test/", kStart + 100));
  GrantStore again{family_files};
  again.Load();
  // The page grant had ended by then: not kept either.
  EXPECT_TRUE(again.grants().empty());
  EXPECT_EQ(ReadBytes(app.Path("grants.txt")), "");
}

// Two runs of the same account each give a grant: neither writes over the
// other's. What ended is taken out once for whoever tells of it.
TEST(GrantStoreTest, TwoRunsKeepEachOthersGrantsAndEndsAreTakenOnce) {
  TempDir app;
  LocalFamilyStore first_files{AppDirectory(app.path().string())};
  LocalFamilyStore second_files{AppDirectory(app.path().string())};
  GrantStore first{first_files};
  GrantStore second{second_files};
  // Both load while nothing is saved, so second does not know of first's grant until its own Add,
  // which must take it in from the file.
  first.Load();
  second.Load();
  Grant site = SiteGrant("http://a.test/", kStart, kStart + kQuarter);
  Grant page = PageGrant("http://b.test/p", kStart, kStart + 60);
  ASSERT_TRUE(first.Add(site, kStart));
  ASSERT_TRUE(second.Add(page, kStart));
  EXPECT_EQ(second.grants(), (std::vector<Grant>{site, page}));
  ASSERT_TRUE(first.EndNow(site, kStart + 10));
  second.Load();
  EXPECT_EQ(second.grants(), std::vector<Grant>{page});

  EXPECT_TRUE(second.TakeEnded(kStart + 59).empty());
  EXPECT_EQ(second.TakeEnded(kStart + 60), std::vector<Grant>{page});
  EXPECT_TRUE(second.TakeEnded(kStart + 60).empty());
  EXPECT_TRUE(second.grants().empty());
}

TEST(GrantStoreTest, FileThatCannotBeReadGrantsNothing) {
  TempDir app;
  LocalFamilyStore family_files{AppDirectory(app.path().string())};
  // A directory under the file's name fails to be read even for a user whom permissions do not
  // stop.
  std::filesystem::create_directory(app.Path("grants.txt"));
  GrantStore store{family_files};
  store.Load();
  EXPECT_TRUE(store.grants().empty());
  EXPECT_FALSE(store.problem().empty());
  // Too large to be a file of grants.
  std::filesystem::remove(app.Path("grants.txt"));
  // The first line alone would be a valid grant covering kStart, so an empty result shows that the
  // file is refused whole and not read up to a limit.
  WriteBytes(app.Path("grants.txt"),
             "site\ta.test\t0\t9999999999\r\n" + std::string(70 << 10, '#'));
  store.Load();
  EXPECT_TRUE(store.grants().empty());
  EXPECT_FALSE(store.problem().empty());
  // Never saved over: a grant given meanwhile holds for the run alone.
  std::string before = ReadBytes(app.Path("grants.txt"));
  Grant site = SiteGrant("http://a.test/", kStart, kStart + kQuarter);
  // False means not saved; the grant is in memory all the same, as the last check shows.
  EXPECT_FALSE(store.Add(site, kStart));
  EXPECT_EQ(ReadBytes(app.Path("grants.txt")), before);
  EXPECT_TRUE(GrantsAllowAddress(store.grants(), "http://a.test/", kStart));
}

}  // namespace
}  // namespace pipkin
