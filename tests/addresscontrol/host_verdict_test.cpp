/*
 * Checks the verdict that HostVerdicts gives when only a host, a port and the possible schemes are
 * known, as with a tunnel. Blocked and allowed must hold for every address behind that host, and
 * kDepends is for when the path, the query or the scheme decides. One parameterised test runs a
 * table of lists, each asked twice; two short tests set a missing list against an empty one. The
 * last test builds random lists and compares each firm verdict with what BlockList::IsBlocked says
 * of full addresses.
 */
#include "addresscontrol/host_verdict.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "addresscontrol/block_list.h"

namespace pipkin {
namespace {

// A tunnel may carry either: what its request names is the host alone.
constexpr std::string_view kTunnel[] = {"https", "wss"};
// With one scheme possible, an https entry settles the host; with two it leaves wss open and the
// verdict is kDepends.
constexpr std::string_view kHttpsOnly[] = {"https"};

// One row of the table. The name becomes the end of the test's name, as in
// Table/HostVerdictRules.Decides/ListedHost, so it has to be unique and kept to letters, digits
// and underscores.
struct VerdictCase {
  std::string name;
  std::vector<std::string> entries;
  std::string host;
  int port;
  HostVerdict verdict;
  // The span does not own its schemes, so it must point at arrays that outlast the tests, such as
  // the two above. Being last, it can be left out of a row.
  std::span<const std::string_view> schemes = kTunnel;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VerdictCase; without it a failure would print the row as raw bytes.
void PrintTo(const VerdictCase& c, std::ostream* out) {
  *out << c.host << ":" << c.port << " against {";
  for (const std::string& entry : c.entries) *out << " \"" << entry << "\"";
  *out << " }";
}

class HostVerdictRules : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(HostVerdictRules, Decides) {
  const VerdictCase& c = GetParam();
  BlockList list(c.entries);
  HostVerdicts verdicts(&list);
  EXPECT_EQ(verdicts.Of(c.host, c.port, c.schemes), c.verdict);
  // Asked again, from what it remembers.
  EXPECT_EQ(verdicts.Of(c.host, c.port, c.schemes), c.verdict);
}

constexpr HostVerdict kBlocked = HostVerdict::kBlocked;
constexpr HostVerdict kAllowed = HostVerdict::kAllowed;
constexpr HostVerdict kDepends = HostVerdict::kDepends;

const VerdictCase kCases[] = {
    {"EmptyListAllowsEveryHost", {}, "example.com", 443, kAllowed},
    {"ListedHost", {"example.com"}, "example.com", 443, kBlocked},
    {"SubdomainOfListedHost",
     {"example.com"},
     "shop.example.com",
     443,
     kBlocked},
    {"OtherHostWithTheSameEnding",
     {"example.com"},
     "notexample.com",
     443,
     kAllowed},
    {"HostsFileAndAdblockLines",
     {"0.0.0.0 ads.example", "||tracker.example^$document"},
     "tracker.example",
     443,
     kBlocked},
    {"HostWrittenInCapitalsAndWithATrailingDot",
     {"example.com"},
     "EXAMPLE.com.",
     443,
     kBlocked},
    {"ExactHostEntryBlocksThatHostOnly",
     {".example.com"},
     "shop.example.com",
     443,
     kAllowed},
    {"ExactHostEntry", {".example.com"}, "example.com", 443, kBlocked},
    {"ExceptedSubdomainIsAllowedWhole",
     {"example.com", "@@kids.example.com"},
     "kids.example.com",
     443,
     kAllowed},
    {"ParentOfExceptedSubdomainStaysBlocked",
     {"example.com", "@@kids.example.com"},
     "example.com",
     443,
     kBlocked},
    {"ExceptionForAPathLetsSomeAddressesThrough",
     {"example.com", "@@example.com/homework/"},
     "example.com",
     443,
     kDepends},
    {"ExceptionForAQueryLetsSomeAddressesThrough",
     {"example.com", "@@example.com/watch?v=abc"},
     "example.com",
     443,
     kDepends},
    {"ExceptionForTheWholePathAllowsTheHost",
     {"example.com", "@@example.com/"},
     "example.com",
     443,
     kAllowed},
    {"PathEntryBlocksSomeAddresses",
     {"example.com/games/"},
     "example.com",
     443,
     kDepends},
    {"QueryEntryBlocksSomeAddresses",
     {"example.com/?ads=1"},
     "example.com",
     443,
     kDepends},
    {"PathEntryUnderAListedHostChangesNothing",
     {"example.com", "example.com/games/", "example.com/?ads=1"},
     "example.com",
     443,
     kBlocked},
    {"PortEntryBlocksThatPort",
     {"127.0.0.1:5000"},
     "127.0.0.1",
     5000,
     kBlocked},
    {"PortEntryLeavesOtherPorts",
     {"127.0.0.1:5000"},
     "127.0.0.1",
     5001,
     kAllowed},
    {"IpAddressHasNoSubdomains", {"10.0.0.1"}, "110.0.0.1", 443, kAllowed},
    {"IpAddressInAnotherSpelling",
     {"127.0.0.1:5000"},
     "2130706433",
     5000,
     kBlocked},
    {"Ipv6Address", {"[::1]"}, "[::1]", 443, kBlocked},
    // A tunnel may carry https or wss: an entry for one scheme leaves the
    // other through.
    {"SchemeEntryCoversOneOfTheTunnelsSchemes",
     {"https://example.com"},
     "example.com",
     443,
     kDepends},
    {"SchemeEntryForTheOnlyScheme",
     {"https://example.com"},
     "example.com",
     443,
     kBlocked,
     kHttpsOnly},
    {"SchemeEntriesForBoth",
     {"https://example.com", "wss://example.com"},
     "example.com",
     443,
     kBlocked},
    {"EntryForAnotherScheme",
     {"ftp://example.com"},
     "example.com",
     443,
     kAllowed},
    // Lists that allow only some hosts.
    {"AllowOnlyListBlocksOtherHosts",
     {"*", "@@wikipedia.org"},
     "example.com",
     443,
     kBlocked},
    {"AllowOnlyListAllowsItsExceptions",
     {"*", "@@wikipedia.org"},
     "fr.wikipedia.org",
     443,
     kAllowed},
    {"AllowOnlyListWithAKeywordException",
     {"*", "@@wikipedia.org", "@@kids"},
     "example.com",
     443,
     kDepends},
    {"AllowOnlyListWithAPathException",
     {"*", "@@*/homework/"},
     "example.com",
     443,
     kDepends},
    {"WildcardSchemeEntry",
     {"https://*"},
     "example.com",
     443,
     kBlocked,
     kHttpsOnly},
    {"WildcardPathEntry", {"*/ads/"}, "example.com", 443, kDepends},
    // Keywords stand anywhere in an address.
    {"KeywordInTheHost", {"casino"}, "best-casino.example", 443, kBlocked},
    {"KeywordElsewhere", {"casino"}, "example.com", 443, kDepends},
    {"KeywordInTheHostWithAKeywordException",
     {"casino", "@@kids"},
     "best-casino.example",
     443,
     kDepends},
    {"KeywordsDoNotReachAListedHost",
     {"example.com", "@@kids"},
     "example.com",
     443,
     kBlocked},
    {"ExceptedHostIsNotReachedByKeywords",
     {"games", "@@games.example"},
     "games.example",
     443,
     kAllowed},
    {"ExceptionOnly", {"@@example.com"}, "example.com", 443, kAllowed},
    // Wildcards in an adblock line's path: the host alone cannot tell which
    // of its addresses they match.
    {"GlobEntryUnderAnAllowedHost",
     {"||example.com/*/ads^"},
     "example.com",
     443,
     kDepends},
    {"GlobExceptionUnderAListedHost",
     {"example.com", "@@||example.com/*homework^"},
     "example.com",
     443,
     kDepends},
    {"GlobOnEveryHost", {"*", "@@*/*homework^"}, "example.com", 443, kDepends},
    // What is no host is no place to go.
    {"NotAHost", {}, "exa mple.com", 443, kBlocked},
    {"AddressInsteadOfAHost", {}, "example.com/x@other.org", 443, kBlocked},
    {"PortOutOfRange", {}, "example.com", 70000, kBlocked},
};

INSTANTIATE_TEST_SUITE_P(Table, HostVerdictRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(HostVerdictTest, ListThatBlocksEverythingBlocksEveryHost) {
  // A null list means that everything is blocked, the opposite of the empty BlockList in the next
  // test.
  HostVerdicts verdicts(nullptr);
  EXPECT_EQ(verdicts.Of("example.com", 443, kTunnel), kBlocked);
}

TEST(HostVerdictTest, ListThatBlocksNothingAllowsEveryHost) {
  BlockList list;
  HostVerdicts verdicts(&list);
  EXPECT_EQ(verdicts.Of("example.com", 443, kTunnel), kAllowed);
}

// Random lists from entries of every kind, and addresses made of their
// pieces: a host said to be blocked has every such address blocked, one
// said to be allowed has none.
TEST(HostVerdictTest, VerdictHoldsForEveryAddressOfTheHost) {
  // Many of these contradict or narrow one another, such as example.com, @@example.com and
  // @@example.com/homework/, so a round mixes hosts, paths, ports, schemes, keywords and globs.
  const std::vector<std::string> kPool = {
      "example.com",
      ".example.com",
      "@@kids.example.com",
      "@@example.com",
      "example.com/games/",
      "@@example.com/homework/",
      "@@example.com/",
      "example.com/?ads=1",
      "@@example.com/watch?v=abc",
      "https://example.com",
      "wss://shop.example.com",
      "example.com:8443",
      "*",
      "@@*/homework/",
      "*/ads/",
      "https://*",
      "games",
      "@@kids",
      "casino",
      "@@casino.example.com",
      "shop.example.com/cart",
      "@@.shop.example.com",
      "||example.com/*ads^",
      "@@||example.com/*work",
      "||shop.example.com^*cart",
  };
  const std::vector<std::string> kHosts = {"example.com", "shop.example.com",
                                           "kids.example.com",
                                           "casino.example.com", "other.org"};
  const std::vector<std::string> kPaths = {
      "/", "/games/x", "/homework/", "/ads/", "/kids", "/cart", "/watch"};
  const std::vector<std::string> kQueries = {"", "?ads=1", "?v=abc",
                                             "?v=abc&v=xyz", "?q=games"};
  // A fixed seed, and % in place of a distribution, give the same lists with every standard
  // library, so a failing round can be repeated.
  std::mt19937 random(20250101);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> entries;
    for (const std::string& entry : kPool) {
      // Taking one entry in four leaves about six of the 25 in a list, in the pool's order.
      if (random() % 4 == 0) entries.push_back(entry);
    }
    BlockList list(entries);
    HostVerdicts verdicts(&list);
    for (const std::string& host : kHosts) {
      for (int port : {443, 8443}) {
        HostVerdict verdict = verdicts.Of(host, port, kTunnel);
        // kDepends promises nothing about a single address, so there is nothing to compare; the
        // table above is what pins down where it is due.
        if (verdict == kDepends) continue;
        for (std::string_view scheme : kTunnel) {
          for (const std::string& path : kPaths) {
            for (const std::string& query : kQueries) {
              // 443 is the default port of https and wss and is left out; 8443 is written, as the
              // entry for example.com:8443 needs. Each host and port with a firm verdict meets 2 *
              // 7 * 5 = 70 addresses.
              std::string address = std::string(scheme) + "://" + host +
                                    (port == 443 ? "" : ":8443") + path + query;
              bool blocked = list.IsBlocked(address);
              std::string list_text;
              for (const std::string& entry : entries) {
                list_text += " \"" + entry + "\"";
              }
              // With kDepends gone, one comparison covers both promises: kBlocked wants true,
              // kAllowed wants false.
              ASSERT_EQ(blocked, verdict == kBlocked)
                  << address << " against {" << list_text << " }";
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace pipkin
