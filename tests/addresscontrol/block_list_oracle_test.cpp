// The matcher against the one it replaced, kept under reference/: over a
// generated mix of entries and addresses, both the list built from lines and
// the one read from its compiled image must answer as the reference does.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "addresscontrol/block_list.h"
#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/compiled_list.h"
#include "addresscontrol/host_verdict.h"
#include "addresscontrol/list_delta.h"
#include "compiled_image.h"
#include "reference/reference_block_list.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

class MixGenerator {
 public:
  explicit MixGenerator(uint32_t seed) : random_(seed) {}

  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[random_() % N];
  }
  bool OneIn(uint32_t n) { return random_() % n == 0; }

  std::string Host() {
    static const char* kHosts[] = {
        "example.com",      "shop.example.com", "a.b.example.com", "games.net",
        "kids.games.net",   "news.org",         "1.2.3.4",         "[::1]",
        "xn--bcher-kva.de", "localhost"};
    return Pick(kHosts);
  }
  std::string Path() {
    static const char* kPaths[] = {"",     "/",        "/a",     "/a/",
                                   "/a/b", "/a/b/c",   "/b",     "/toys/",
                                   "/%41", "/a/../b/", "/games", "/A/"};
    return Pick(kPaths);
  }
  std::string Query() {
    static const char* kTokens[] = {"a=1", "a=2", "b",   "b=",   "c=x*",
                                    "a",   "d=4", "a=*", "e=%41"};
    if (OneIn(2)) return "";
    std::string query = "?";
    int count = 1 + static_cast<int>(random_() % 3);
    for (int i = 0; i < count; ++i) {
      query += (i ? "&" : "") + std::string(Pick(kTokens));
    }
    return query;
  }
  std::string AddressQuery() {
    static const char* kTokens[] = {"a=1", "a=2", "b",   "b=",  "c=xy",
                                    "c=z", "d=4", "a=3", "e=A", "f=1"};
    if (OneIn(3)) return "";
    std::string query = "?";
    int count = 1 + static_cast<int>(random_() % 4);
    for (int i = 0; i < count; ++i) {
      query += (i ? "&" : "") + std::string(Pick(kTokens));
    }
    return query;
  }
  std::string Scheme() {
    static const char* kSchemes[] = {"http://", "https://", "ftp://",
                                     "file://", "myapp://", "ws://"};
    return Pick(kSchemes);
  }
  std::string Port() {
    static const char* kPorts[] = {"", "", "", ":80", ":443", ":8080", ":21"};
    return Pick(kPorts);
  }

  std::string Entry() {
    std::string prefix = OneIn(4) ? "@@" : "";
    switch (random_() % 9) {
      case 0: {
        static const char* kKeywords[] = {"games", "toys", "a",  "example",
                                          "xyz",   "bü",   "%41"};
        return prefix + Pick(kKeywords);
      }
      case 1: {
        static const char* kWildcards[] = {
            "/*/b", "^*/a", "/a*b^", "/a^",   "*/c|",   "/a/*?a=1",
            "^*?b", "/a*^", "/%41*", "/*b/|", "^*&d=4", "/a/b*?a=1*"};
        return prefix + "||" + Host() +
               (OneIn(3)   ? "^"
                : OneIn(2) ? Path()
                           : std::string(Pick(kWildcards)));
      }
      case 2:
        static const char* kAddresses[] = {"0.0.0.0 ", "127.0.0.1 ",
                                           ":: ", "::1 ", "fe80::1%lo0 "};
        return Pick(kAddresses) + Host() + (OneIn(2) ? " " + Host() : "");
      case 3:
        return prefix + "*" + Path() + Query();
      case 4:
        return prefix + "." + Host() + Path() + Query();
      case 5:
        return prefix + Scheme() + Host() + Port() + Path() + Query();
      case 6:
        return prefix + (OneIn(2) ? "www." : "") + Host() + Path() + Query();
      case 7:
        return OneIn(5) ? prefix + "*" : prefix + Host() + Port();
      default:
        return prefix + Host() + Path() + Query() + (OneIn(4) ? "#frag" : "");
    }
  }

  std::string Address() {
    std::string sub = OneIn(3) ? "www." : OneIn(3) ? "x." : "";
    return Scheme() + sub + Host() + Port() + Path() + AddressQuery();
  }

 private:
  std::mt19937 random_;
};

// Every glob of up to five characters of a small alphabet against every
// text of up to five: leftmost matching, piece by piece, finds what trying
// every reading of the wildcards finds.
TEST(BlockListOracleTest, GlobsMatchAsEveryReadingOfTheirWildcards) {
  auto each = [](std::string_view alphabet, size_t longest, auto visit) {
    std::string text;
    auto grow = [&](auto& self) -> void {
      visit(text);
      if (text.size() == longest) return;
      for (char c : alphabet) {
        text.push_back(c);
        self(self);
        text.pop_back();
      }
    };
    grow(grow);
  };
  std::vector<std::string> texts;
  each("a/.", 5, [&](const std::string& text) { texts.push_back(text); });
  size_t matches = 0;
  each("a/*^", 4, [&](const std::string& glob) {
    for (const std::string& whole : {glob, glob + "|"}) {
      for (const std::string& text : texts) {
        bool expected = reference::GlobFits(whole, text);
        matches += expected;
        ASSERT_EQ(blocklist::GlobMatches(whole, text), expected)
            << '"' << whole << "\" on \"" << text << '"';
      }
    }
  });
  EXPECT_GT(matches, 10000u);
}

TEST(BlockListOracleTest, GeneratedMixAnswersAsTheReference) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    MixGenerator generator(seed);
    std::vector<std::string> lines;
    int count = 1 + static_cast<int>(seed % 7) * 15;
    for (int i = 0; i < count; ++i) lines.push_back(generator.Entry());
    reference::ReferenceBlockList oracle(lines);
    BlockList list(lines);
    std::optional<BlockList> image =
        testing::ListFromImage(testing::CompileLines(lines));
    ASSERT_TRUE(image.has_value());
    for (int i = 0; i < 100; ++i) {
      std::string address = generator.Address();
      bool expected = oracle.IsBlocked(address);
      ASSERT_EQ(list.IsBlocked(address), expected)
          << address << " (seed " << seed << ")";
      ASSERT_EQ(image->IsBlocked(address), expected)
          << address << " (seed " << seed << ", image)";
    }
  }
}

// Long queries on both sides, block entry and exception, keys repeated.
TEST(BlockListOracleTest, LongQueriesAnswerAsTheReference) {
  std::string entry = "example.com/?";
  std::string address = "http://example.com/?";
  for (int i = 0; i < 1000; ++i) {
    std::string token =
        "k" + std::to_string(i % 350) + "=v" + std::to_string(i);
    entry += (i ? "&" : "") + token;
    address += (i ? "&" : "") + token;
  }
  const std::vector<std::string> kLists[] = {
      {entry}, {entry, "@@" + entry}, {"example.com", "@@" + entry}};
  const std::string kAddresses[] = {address, address + "&k5=other",
                                    address + "&new=1", address.substr(0, 900)};
  for (const std::vector<std::string>& lines : kLists) {
    reference::ReferenceBlockList oracle(lines);
    BlockList list(lines);
    for (const std::string& checked : kAddresses) {
      EXPECT_EQ(list.IsBlocked(checked), oracle.IsBlocked(checked))
          << lines.size() << " lines, address of " << checked.size();
    }
  }
}

// Escaped keys and values, a key given many times, conditions of one key
// that overlap, and entries of one host that differ only in rank: every
// pair of these lists and addresses answers as the reference.
TEST(BlockListOracleTest, RepeatedAndEscapedQueryTokensAnswerAsTheReference) {
  const std::vector<std::string> kLists[] = {
      {"example.com/?a=1"},
      {"example.com/?a=1", "@@example.com/?a=1"},
      {"example.com/?a", "@@example.com/?a=1*&a=2"},
      {"example.com/?a=1&b", "@@example.com/?a=1*&a=12&b"},
      {"example.com/", "@@example.com/?a=1", "example.com/?a=1&b=2"},
      {"example.com/?a=1&a=2", "@@example.com/?a=1&a=2&a=3"},
      {"example.com/?%61=%31", "@@example.com/?a=2"},
      {"@@example.com/?a", "example.com/a/?a=1", "example.com/?a=1&c"},
  };
  const std::string kQueries[] = {
      "",         "?a=1",        "?%61=1",     "?a=%31",   "?a=1&a=1",
      "?a=1&a=2", "?a=12&a=1",   "?a=1&a=3&b", "?a=1&a=4", "?a&a=1",
      "?a=1&b=2", "?b&a=1&a=12", "?a=2&a=2",   "?a=1&c",   "?a=1&a=2&a=3",
      "?&&a=1&&", "?a==1",       "?a=1%",      "?%=1&a=1", "?a=1&b=%32",
  };
  for (const std::vector<std::string>& lines : kLists) {
    reference::ReferenceBlockList oracle(lines);
    std::optional<BlockList> image =
        testing::ListFromImage(testing::CompileLines(lines));
    ASSERT_TRUE(image.has_value());
    for (std::string path : {"/", "/a/"}) {
      for (const std::string& query : kQueries) {
        std::string address = "http://example.com" + path + query;
        EXPECT_EQ(image->IsBlocked(address), oracle.IsBlocked(address))
            << address << " against " << lines.back();
      }
    }
  }
}

// Keywords over a small alphabet overlap in every way, which tries the
// automaton's fail links; some are hundreds of bytes long, some share a
// long start.
TEST(BlockListOracleTest, OverlappingKeywordsAnswerAsTheReference) {
  std::mt19937 random(5);
  auto word = [&](size_t min, size_t max) {
    std::string text;
    size_t size = min + random() % (max - min + 1);
    for (size_t i = 0; i < size; ++i) text += "abc"[random() % 3];
    return text;
  };
  int outcomes[2] = {0, 0};
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> lines;
    std::string shared = word(256, 256);
    for (int i = 0; i < 60; ++i) {
      std::string keyword = random() % 10 == 0   ? shared + word(1, 40)
                            : random() % 10 == 0 ? word(250, 300)
                                                 : word(1, 7);
      lines.push_back(random() % 5 == 0 ? "@@" + keyword : keyword);
    }
    reference::ReferenceBlockList oracle(lines);
    BlockList list(lines);
    std::optional<BlockList> image =
        testing::ListFromImage(testing::CompileLines(lines));
    ASSERT_TRUE(image.has_value());
    for (int i = 0; i < 200; ++i) {
      std::string address = "http://x" + word(0, 6) + ".org/" +
                            (random() % 4 == 0 ? shared : "") + word(0, 400);
      bool expected = oracle.IsBlocked(address);
      ++outcomes[expected];
      ASSERT_EQ(list.IsBlocked(address), expected) << address;
      ASSERT_EQ(image->IsBlocked(address), expected) << address;
    }
  }
  EXPECT_GT(outcomes[0], 100);
  EXPECT_GT(outcomes[1], 100);
}

// Long keywords whose start the address repeats again and again, as
// "a...ab" over a run of "a": found where they end, and only there, however
// often their start comes before.
TEST(BlockListOracleTest, LongKeywordsOverRepeatedTextAnswerAsTheReference) {
  auto run = [](std::string_view unit, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += unit;
    return text;
  };
  const std::vector<std::string> kLists[] = {
      {run("a", 255) + "b"},
      {run("a", 256) + "b", run("a", 257) + "b"},
      {run("a", 600) + "b", "@@" + run("a", 300) + "b"},
      {run("ab", 200) + "c", run("ab", 150)},
      {"@@" + run("a", 1000), run("a", 999) + "b", "aab"},
      {run("abc", 100) + "abd", "@@" + run("bca", 120)},
  };
  std::vector<std::string> tails;
  for (size_t count : {0, 100, 254, 255, 256, 257, 299, 300, 599, 600, 601, 998,
                       999, 1000, 1001, 3000}) {
    tails.push_back(run("a", count));
    tails.push_back(run("a", count) + "b");
    tails.push_back(run("a", count) + "b" + run("a", count));
    tails.push_back(run("ab", count / 2) + "c");
    tails.push_back(run("abc", count / 3) + "abd");
    tails.push_back(run("bca", count / 3));
  }
  int outcomes[2] = {0, 0};
  for (const std::vector<std::string>& lines : kLists) {
    reference::ReferenceBlockList oracle(lines);
    std::optional<BlockList> image =
        testing::ListFromImage(testing::CompileLines(lines));
    ASSERT_TRUE(image.has_value());
    for (const std::string& tail : tails) {
      std::string address = "http://x.org/" + tail;
      bool expected = oracle.IsBlocked(address);
      ++outcomes[expected];
      ASSERT_EQ(image->IsBlocked(address), expected)
          << lines.front().size() << "-byte entry, address of "
          << address.size();
    }
  }
  EXPECT_GT(outcomes[0], 50);
  EXPECT_GT(outcomes[1], 50);
}

// The automaton's nodes in each of their shapes: long chains of one
// child, nodes with a child for every letter and digit, a node whose fail
// target's first child is led to by a byte that is also one of its own,
// a node that fails back to itself over a run, and exceptions beside
// blocks that end at the same place with other lengths. Addresses are
// made of the keywords' pieces, so that scans go deep, fail often and
// end inside keywords.
TEST(BlockListOracleTest, KeywordNodesOfEveryShapeAnswerAsTheReference) {
  const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  auto run = [](std::string_view unit, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += unit;
    return text;
  };
  std::vector<std::vector<std::string>> lists = {
      // One-child chains, one inside the other.
      {run("q", 40) + "z", "@@" + run("q", 20), run("qz", 30)},
      // "xab"'s fail target "ab" leads on by "c", one of "xab"'s own
      // children, and by "d", which is not.
      {"@@xabc", "abc", "abd", "xabe", "bd", "@@xabdz"},
      // The node of "aaa" fails to "aa", whose child leads back to it.
      {"aaa", "@@aaaaaaab", "aab", "aaac"},
      // Blocks and exceptions ending together with other lengths.
      {"cd", "@@bcd", "abcd", "@@d", "zabcd"},
  };
  // Wide nodes: a child for every letter and digit under the root and
  // under "w", each then a chain.
  std::vector<std::string> wide;
  for (char c : kAlphabet) {
    wide.push_back(std::string(1, c) + "w" + c);
    wide.push_back("w" + std::string(1, c) + run(std::string(1, c), 5));
    wide.push_back("@@ww" + std::string(1, c) + "w");
  }
  lists.push_back(wide);
  // Links deep in long keywords that repeat themselves, found among nodes
  // past those whose steps are laid out whole while the links are made:
  // every letter and digit is a byte of some keyword, and few rows fit.
  std::vector<std::string> deep = {run("abc", 60) + "abd",
                                   "@@" + run("bca", 50) + "x"};
  for (char c : kAlphabet) deep.push_back(std::string(1, c) + "zz");
  lists.push_back(deep);
  std::mt19937 random(17);
  auto word = [&](std::string_view alphabet, size_t min, size_t max) {
    std::string text;
    size_t size = min + random() % (max - min + 1);
    for (size_t i = 0; i < size; ++i)
      text += alphabet[random() % alphabet.size()];
    return text;
  };
  // Random sets over alphabets small and wide.
  for (std::string_view alphabet :
       {std::string_view("ab"), std::string_view(kAlphabet)}) {
    for (int round = 0; round < 4; ++round) {
      std::vector<std::string> lines;
      for (int i = 0; i < 80; ++i) {
        std::string keyword = word(alphabet, 1, i % 8 == 0 ? 60 : 6);
        lines.push_back(random() % 3 == 0 ? "@@" + keyword : keyword);
      }
      lists.push_back(lines);
    }
  }
  int outcomes[2] = {0, 0};
  for (const std::vector<std::string>& lines : lists) {
    std::vector<std::string> pieces;
    for (const std::string& line : lines) {
      std::string keyword = line.starts_with("@@") ? line.substr(2) : line;
      pieces.push_back(keyword);
      pieces.push_back(keyword.substr(0, keyword.size() / 2));
      pieces.push_back(keyword.substr(keyword.size() / 2));
      pieces.push_back(run(keyword.substr(0, 1), 50));
    }
    reference::ReferenceBlockList oracle(lines);
    BlockList list(lines);
    std::optional<BlockList> image =
        testing::ListFromImage(testing::CompileLines(lines));
    ASSERT_TRUE(image.has_value());
    for (int i = 0; i < 300; ++i) {
      std::string address = "http://h.org/";
      int count = 1 + static_cast<int>(random() % 6);
      for (int p = 0; p < count; ++p) {
        address += pieces[random() % pieces.size()];
        if (random() % 4 == 0) address += word(kAlphabet, 1, 2);
      }
      bool expected = oracle.IsBlocked(address);
      ++outcomes[expected];
      ASSERT_EQ(list.IsBlocked(address), expected)
          << address << " against " << lines.front();
      ASSERT_EQ(image->IsBlocked(address), expected)
          << address << " against " << lines.front();
    }
  }
  EXPECT_GT(outcomes[0], 300);
  EXPECT_GT(outcomes[1], 300);
}

// One host with many exceptions, each for one value of a key (or values
// that begin so), against addresses that carry many of those values, some
// twice, beside others: an exception holds only when every value of its
// key is one it allows.
TEST(BlockListOracleTest, ManyQueryExceptionsOfOneHostAnswerAsTheReference) {
  std::vector<std::string> lines = {"host.example", "host.example/?w=1"};
  for (int n = 0; n < 300; ++n) {
    lines.push_back("@@host.example/?v=" + std::to_string(n));
  }
  lines.push_back("@@host.example/?v=30*");
  lines.push_back("@@host.example/?u=1&u=2");
  lines.push_back("@@host.example/?u=3*&u=31&w=1");
  lines.push_back("@@host.example/?t");
  std::mt19937 random(23);
  std::vector<std::string> addresses;
  for (int i = 0; i < 300; ++i) {
    std::string query;
    int count = 1 + static_cast<int>(random() % (i % 3 == 0 ? 400 : 4));
    for (int t = 0; t < count; ++t) {
      static const char* kKeys[] = {"v", "v", "v", "v", "u", "w", "t", "x"};
      std::string key = kKeys[random() % 8];
      uint32_t value = random() % 320;
      query += (t ? "&" : "?") + key;
      if (random() % 10 != 0)
        query += "=" + std::to_string(key == "v" ? value : value % 40);
    }
    addresses.push_back("http://host.example/" + query);
  }
  addresses.push_back("http://host.example/?v=7");
  addresses.push_back("http://host.example/?v=7&v=7&v=7");
  addresses.push_back("http://host.example/?v=301&v=3001&v=30");
  addresses.push_back("http://host.example/?u=1&u=2&u=2");
  addresses.push_back("http://host.example/?u=31&u=3&w=1");
  addresses.push_back("http://host.example/?t&t=1");
  reference::ReferenceBlockList oracle(lines);
  std::optional<BlockList> image =
      testing::ListFromImage(testing::CompileLines(lines));
  ASSERT_TRUE(image.has_value());
  int outcomes[2] = {0, 0};
  for (const std::string& address : addresses) {
    bool expected = oracle.IsBlocked(address);
    ++outcomes[expected];
    ASSERT_EQ(image->IsBlocked(address), expected) << address;
  }
  EXPECT_GT(outcomes[0], 5);
  EXPECT_GT(outcomes[1], 5);
}

// Query entries found by the hashes of the address's tokens and decided by
// their counts: tokens given twice, keys with and without values, empty
// values, "&" and "=" escaped, rules of many conditions, rules whose
// conditions are some of the address's, exceptions beside block entries
// of other ranks, and allow-lists of one value an entry, met by addresses
// of a few tokens (their anchors merged with the address's hashes) and of
// hundreds (each anchor looked up). Every answer is the reference's, and
// the same when the counts are not used, as when two texts of an address
// share a hash.
TEST(BlockListOracleTest, QueryConditionsFoundByHashAnswerAsTheReference) {
  std::vector<std::vector<std::string>> lists = {
      {"example.com/?a=1&a=1", "@@example.com/?a=1&b"},
      {"example.com", "@@example.com/?a=&b="},
      {"example.com/?a", "@@example.com/?a=%26&b=%3D", "@@example.com/?b"},
      {"example.com/?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&j=10",
       "@@example.com/?a=1&b=2&c=3", "example.com/?a=1&b=2"},
      {"example.com/p/?a=1", "@@example.com/?a=1&a=2",
       "example.com/?a=1&a=2&a=3", "@@example.com/?a=1&a=2&a=3&b=&c"},
      {"@@example.com/?x=1", "example.com/?x=1&y=2", "||example.com/?x=1&y=2&z",
       "@@example.com/?x=1&y=2&z=3&w"},
      {"example.com", "@@example.com/?a=1*&a=2", "@@example.com/?v=1&v=2&b",
       "example.com/?v=2&a=12"},
  };
  std::vector<std::string> allow = {"example.com"};
  for (int n = 0; n < 64; ++n) {
    allow.push_back("@@example.com/?v=" + std::to_string(n));
  }
  allow.push_back("@@example.com/?v=7&w");
  allow.push_back("@@example.com/?v=8&v=9&v=10");
  allow.push_back("example.com/?v=9&w=1");
  lists.push_back(allow);
  std::vector<std::string> many = {"example.com"};
  for (int n = 0; n < 40; ++n) {
    std::string entry = "example.com/?";
    for (int c = 0; c <= n % 7; ++c) {
      entry += (c ? "&" : "") + std::string(1, "abcvw"[(n + c) % 5]) + "=" +
               std::to_string((n * 7 + c) % 11);
    }
    many.push_back(n % 3 ? "@@" + entry : entry);
  }
  lists.push_back(many);

  std::mt19937 random(41);
  static const char* kKeys[] = {"a", "b", "c",   "v",  "w",
                                "x", "y", "%61", "%76"};
  static const char* kValues[] = {"",    "1",   "2",   "3",   "7",   "9",
                                  "10",  "12",  "%31", "%26", "%3D", "=",
                                  "1=1", "a%3", "0",   "8",   "63"};
  std::vector<std::string> queries = {
      "",        "?",        "?a",
      "?a=",     "?a=1&a=1", "?a=%26&b=%3D",
      "?&&a=1&", "?v=8&v=9", "?v=8&v=9&v=10&v=9"};
  for (int i = 0; i < 400; ++i) {
    int count = 1 + static_cast<int>(random() % (i % 4 == 0 ? 500 : 12));
    std::string query = "?";
    for (int t = 0; t < count; ++t) {
      query += (t ? "&" : "") + std::string(kKeys[random() % 9]);
      if (random() % 8 != 0) {
        query +=
            "=" + (random() % 3 == 0 ? std::to_string(random() % 70)
                                     : std::string(kValues[random() % 17]));
      }
    }
    queries.push_back(query);
  }
  // And the queries of the entries themselves, as they stand and with a
  // token dropped, given twice, given again with another value or with
  // none, or beside the tokens of another entry.
  auto entry_queries = [&](const std::vector<std::string>& lines) {
    std::vector<std::string> made = queries;
    std::vector<std::vector<std::string>> entries;
    for (const std::string& line : lines) {
      size_t mark = line.find('?');
      if (mark == std::string::npos) continue;
      std::vector<std::string> tokens;
      std::string rest = line.substr(mark + 1);
      for (size_t at = 0; at <= rest.size();) {
        size_t amp = std::min(rest.find('&', at), rest.size());
        tokens.push_back(rest.substr(at, amp - at));
        at = amp + 1;
      }
      entries.push_back(tokens);
    }
    auto joined = [](const std::vector<std::string>& tokens) {
      std::string query = "?";
      for (const std::string& token : tokens) {
        query += (query.size() > 1 ? "&" : "") + token;
      }
      return query;
    };
    for (size_t e = 0; e < entries.size(); ++e) {
      const std::vector<std::string>& tokens = entries[e];
      made.push_back(joined(tokens));
      for (size_t t = 0; t < tokens.size(); ++t) {
        std::string key = tokens[t].substr(0, tokens[t].find('='));
        std::vector<std::string> changed = tokens;
        changed.erase(changed.begin() + static_cast<long>(t));
        made.push_back(joined(changed));
        for (std::string extra : {tokens[t], key + "=zz", key, key + "="}) {
          changed = tokens;
          changed.insert(changed.begin() + static_cast<long>(t), extra);
          made.push_back(joined(changed));
        }
      }
      std::vector<std::string> both = tokens;
      const std::vector<std::string>& other = entries[(e + 1) % entries.size()];
      both.insert(both.end(), other.begin(), other.end());
      made.push_back(joined(both));
    }
    return made;
  };
  int outcomes[2] = {0, 0};
  for (const std::vector<std::string>& lines : lists) {
    reference::ReferenceBlockList oracle(lines);
    std::optional<BlockList> image =
        testing::ListFromImage(testing::CompileLines(lines));
    ASSERT_TRUE(image.has_value());
    for (const std::string& query : entry_queries(lines)) {
      for (std::string path : {"/", "/p/"}) {
        std::string address = "http://example.com" + path + query;
        bool expected = oracle.IsBlocked(address);
        ++outcomes[expected];
        ASSERT_EQ(image->IsBlocked(address), expected)
            << address << " against " << lines.back();
        blocklist::SetQueryCountsForTesting(false);
        bool uncounted = image->IsBlocked(address);
        blocklist::SetQueryCountsForTesting(true);
        ASSERT_EQ(uncounted, expected)
            << address << " against " << lines.back() << " (no counts)";
      }
    }
  }
  EXPECT_GT(outcomes[0], 500);
  EXPECT_GT(outcomes[1], 500);
}

// Random edits of random lists, of every shape of line (hosts, paths,
// keywords, "@@" exceptions, query conditions, "*"): lines removed, added,
// added twice, changed, moved. The edited list as a delta beside the
// compiled base answers exactly as the whole compile of the edited list,
// on generated addresses and on addresses made to hit the edited lines.
TEST(BlockListOracleTest, BasePlusDeltaAnswersAsTheWholeEditedList) {
  int outcomes[2] = {0, 0};
  int read_edited = 0, read_whole_anyway = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    MixGenerator generator(seed * 7919);
    std::mt19937 random(seed);
    std::vector<std::string> before;
    int count = 1 + static_cast<int>(seed % 9) * 12;
    for (int i = 0; i < count; ++i) before.push_back(generator.Entry());
    std::vector<std::string> after = before;
    // Some remove more hosts than are searched for one by one.
    for (int removed = seed % 3 == 0 ? 10 : 0; removed > 0; --removed) {
      if (after.size() > 1) {
        after.erase(after.begin() + static_cast<long>(random() % after.size()));
      }
    }
    int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      size_t at = after.empty() ? 0 : random() % after.size();
      switch (random() % 5) {
        case 0:
          if (!after.empty())
            after.erase(after.begin() + static_cast<long>(at));
          break;
        case 1:
          after.insert(after.begin() + static_cast<long>(at),
                       generator.Entry());
          break;
        case 2:
          if (!after.empty()) after.push_back(after[at]);
          break;
        case 3:
          if (!after.empty()) after[at] = generator.Entry();
          break;
        default:
          if (!after.empty()) {
            std::string moved = after[at];
            after.erase(after.begin() + static_cast<long>(at));
            after.insert(after.begin() +
                             static_cast<long>(random() % (after.size() + 1)),
                         moved);
          }
      }
    }
    bool read = false, read_searching = false, read_indexed = false;
    std::optional<BlockList> edited = testing::EditedList(before, after, &read);
    // The lines that name a removed host found by searching the text.
    std::optional<BlockList> searched = testing::EditedList(
        before, after, &read_searching, testing::EditFinding::kTextSearched);
    // The edit found between the two files, and those lines found in the
    // file before by its index.
    std::optional<BlockList> indexed = testing::EditedList(
        before, after, &read_indexed, testing::EditFinding::kIndexed,
        static_cast<int>(seed % 3));
    ASSERT_TRUE(edited.has_value()) << "seed " << seed;
    ASSERT_TRUE(searched.has_value()) << "seed " << seed;
    ASSERT_TRUE(indexed.has_value()) << "seed " << seed;
    EXPECT_FALSE(read_indexed) << "seed " << seed;
    read_edited += read;
    read_whole_anyway += read_searching;
    BlockList whole(after);
    // The connection gate's verdicts on hosts too.
    HostVerdicts edited_hosts(&*edited), searched_hosts(&*searched),
        indexed_hosts(&*indexed), whole_hosts(&whole);
    for (std::string host :
         {"example.com", "shop.example.com", "www.example.com", "games.net",
          "kids.games.net", "x.news.org", "1.2.3.4", "[::1]", "localhost",
          "other.org"}) {
      for (auto [port, scheme] :
           {std::pair<int, std::string_view>{443, "https"}, {80, "http"}}) {
        const std::string_view schemes[] = {scheme};
        HostVerdict expected = whole_hosts.Of(host, port, schemes);
        ASSERT_EQ(edited_hosts.Of(host, port, schemes), expected)
            << host << " (seed " << seed << ")";
        ASSERT_EQ(searched_hosts.Of(host, port, schemes), expected)
            << host << " (seed " << seed << ")";
        ASSERT_EQ(indexed_hosts.Of(host, port, schemes), expected)
            << host << " (seed " << seed << ", indexed)";
      }
    }
    for (int i = 0; i < 150; ++i) {
      std::string address = generator.Address();
      bool expected = whole.IsBlocked(address);
      ++outcomes[expected];
      ASSERT_EQ(edited->IsBlocked(address), expected)
          << address << " (seed " << seed << ")";
      ASSERT_EQ(searched->IsBlocked(address), expected)
          << address << " (seed " << seed << ", text searched)";
      ASSERT_EQ(indexed->IsBlocked(address), expected)
          << address << " (seed " << seed << ", indexed)";
    }
  }
  EXPECT_GT(outcomes[0], 1000);
  EXPECT_GT(outcomes[1], 1000);
  // Both ways of making a delta were taken: added lines alone, and
  // removals that read the edited list.
  EXPECT_GT(read_edited, 20);
  EXPECT_LT(read_edited, 150);
  // Addresses and keywords removed read every line all the same.
  EXPECT_LT(read_whole_anyway, read_edited);
}

// Many named hosts removed at once, their lines in every spelling a line
// can give a host in (capitals, escapes, other scripts, subdomains, a
// dot at the end, hosts-file lines of several hosts): the lines that name
// them are found by searching the text, and the answer is the whole list's.
TEST(BlockListOracleTest, ManyRemovedHostsFoundInTheTextAnswerAsTheWhole) {
  std::mt19937 random(31);
  int outcomes[2] = {0, 0};
  for (int round = 0; round < 40; ++round) {
    auto host = [&] {
      return "h" + std::to_string(random() % 30) + ".example";
    };
    std::vector<std::string> before;
    for (int i = 0; i < 120; ++i) {
      std::string name = host();
      switch (random() % 9) {
        case 0:
          before.push_back("@@" + name + "/?a=1");
          break;
        case 1:
          before.push_back("||sub." + name + "^");
          break;
        case 2:
          before.push_back("0.0.0.0 " + name + " " + host());
          break;
        case 3:
          before.push_back("WWW." + name + "/A");
          break;
        case 4:
          before.push_back("%68" + name.substr(1) + "/p");
          break;
        case 5:
          before.push_back(name + "./x");
          break;
        case 6:
          before.push_back("@@." + name);
          break;
        case 7:
          before.push_back("b\xC3\xBC" + name);
          break;
        default:
          before.push_back(name);
      }
    }
    std::vector<std::string> after = before;
    for (int removed = 0; removed < 12; ++removed) {
      after.erase(after.begin() + static_cast<long>(random() % after.size()));
    }
    bool read = true, read_indexed = true;
    std::optional<BlockList> searched = testing::EditedList(
        before, after, &read, testing::EditFinding::kTextSearched);
    std::optional<BlockList> indexed =
        testing::EditedList(before, after, &read_indexed,
                            testing::EditFinding::kIndexed, round % 3);
    ASSERT_TRUE(searched.has_value());
    ASSERT_TRUE(indexed.has_value());
    EXPECT_FALSE(read) << "round " << round;
    EXPECT_FALSE(read_indexed) << "round " << round;
    BlockList whole(after);
    for (int i = 0; i < 30; ++i) {
      for (std::string address :
           {"http://" + host() + "/", "http://sub." + host() + "/A?a=1",
            "http://www." + host() + "/a", "http://" + host() + "/p",
            "http://" + host() + "/x?a=1"}) {
        bool expected = whole.IsBlocked(address);
        ++outcomes[expected];
        ASSERT_EQ(searched->IsBlocked(address), expected)
            << address << " (round " << round << ")";
        ASSERT_EQ(indexed->IsBlocked(address), expected)
            << address << " (round " << round << ", indexed)";
      }
    }
  }
  EXPECT_GT(outcomes[0], 500);
  EXPECT_GT(outcomes[1], 500);
}

// The lines of `before` with `edit` made to them; a line removed that
// `before` lacks is left in as "(not there) " and the line.
std::multiset<std::string> Applied(const ListEdit& edit,
                                   const std::vector<std::string>& before) {
  std::multiset<std::string> result(before.begin(), before.end());
  for (const std::string& line : edit.removed) {
    auto found = result.find(line);
    if (found == result.end()) {
      result.insert("(not there) " + line);
    } else {
      result.erase(found);
    }
  }
  result.insert(edit.added.begin(), edit.added.end());
  return result;
}

// The edit found between two texts takes the lines of the first to those
// of the second, as many times as each is there, wherever it moved.
TEST(BlockListOracleTest, TextDiffTakesOneListToTheOther) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> before;
    size_t count = random() % 40;
    for (size_t i = 0; i < count; ++i)
      before.push_back(std::string(1, "abcdefg"[random() % 7]) +
                       (random() % 3 ? "" : "x"));
    std::vector<std::string> after = before;
    for (int e = static_cast<int>(random() % 8); e > 0; --e) {
      size_t at = after.empty() ? 0 : random() % after.size();
      if (random() % 2 && !after.empty()) {
        after.erase(after.begin() + static_cast<long>(at));
      } else {
        after.insert(after.begin() + static_cast<long>(at),
                     std::string(1, "abcdefgh"[random() % 8]));
      }
    }
    std::optional<ListEdit> edit = DiffListTexts(
        testing::LinesText(before), testing::LinesText(after), 1000);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(Applied(*edit, before),
              std::multiset<std::string>(after.begin(), after.end()))
        << "round " << round;
    EXPECT_LE(edit->size(), 16u) << "round " << round;
  }
  // More lines differ than asked for: no edit, the whole is compiled.
  std::vector<std::string> many, others;
  for (int i = 0; i < 50; ++i) {
    many.push_back("a" + std::to_string(i));
    others.push_back("b" + std::to_string(i));
  }
  EXPECT_FALSE(
      DiffListTexts(testing::LinesText(many), testing::LinesText(others), 40)
          .has_value());
  EXPECT_TRUE(
      DiffListTexts(testing::LinesText(many), testing::LinesText(others), 100)
          .has_value());
}

// The edit found between two files, read side by side a few bytes at a
// time, takes the lines of the first to those of the second, however long
// the lines are against the blocks read and wherever they are cut; a file
// with a line end of its own (lone CR) or written in place gives none.
TEST(BlockListOracleTest, FileDiffTakesOneVersionToTheOther) {
  using testing::WriteBytes;
  std::mt19937 random(17);
  testing::TempDir dir;
  auto line = [&] {
    // Mostly short, some far longer than a block or the first look ahead.
    size_t length = random() % 4 ? 1 + random() % 30 : random() % 70000;
    std::string text(length, 'a');
    for (char& c : text) c = "abc.x"[random() % 5];
    return text;
  };
  for (int round = 0; round < 120; ++round) {
    std::vector<std::string> before;
    for (size_t i = random() % 30; i > 0; --i) before.push_back(line());
    std::vector<std::string> after = before;
    for (int e = static_cast<int>(random() % 6); e > 0; --e) {
      size_t at = after.empty() ? 0 : random() % after.size();
      if (random() % 3 == 0 && !after.empty()) {
        after.erase(after.begin() + static_cast<long>(at));
      } else if (random() % 2 && !after.empty()) {
        // A byte changed in the middle of a line, or at its end.
        std::string& changed = after[at];
        if (changed.empty()) {
          changed = "z";
        } else {
          changed[random() % changed.size()] = 'z';
        }
      } else {
        after.insert(after.begin() + static_cast<long>(at), line());
      }
    }
    std::string before_text, after_text;
    // LF, CR LF, or either at random (so lines differ in their ends).
    const char* ends[] = {"\n", "\r\n"};
    int style = round % 3;
    auto end = [&] { return ends[style < 2 ? style : random() % 2]; };
    for (const std::string& text : before) before_text += text + end();
    for (const std::string& text : after) after_text += text + end();
    if (round % 4 == 1 && !after_text.empty()) after_text.pop_back();
    if (round % 5 == 2) {
      before_text = "\xEF\xBB\xBF" + before_text;
      after_text = "\xEF\xBB\xBF" + after_text;
    }
    std::string before_path = dir.Path("before" + std::to_string(round));
    std::string after_path = dir.Path("after" + std::to_string(round));
    WriteBytes(before_path, before_text);
    WriteBytes(after_path, after_text);
    std::optional<ListFileVersion> old_version =
        ListFileVersion::Open(before_path, *StatListFile(before_path));
    std::optional<ListFileVersion> new_version =
        ListFileVersion::Open(after_path, *StatListFile(after_path));
    ASSERT_TRUE(old_version && new_version);
    // Every other time by the sums of the blocks of the first.
    std::optional<ListLineIndex> index;
    if (round % 2) {
      index = ListLineIndex::Make(std::move(*old_version), 1000);
      ASSERT_TRUE(index.has_value());
      EXPECT_EQ(index->block_sums().size(), before_text.size() / 4096);
    }
    std::optional<ListEdit> edit =
        DiffListFiles(index ? index->version() : *old_version, *new_version,
                      1000, index ? &*index : nullptr, 1 + random() % 64);
    ASSERT_TRUE(edit.has_value()) << "round " << round;
    EXPECT_EQ(Applied(*edit, before),
              std::multiset<std::string>(after.begin(), after.end()))
        << "round " << round;
    EXPECT_LE(edit->size(), 12u) << "round " << round;
  }
  // A CR that ends no line, in the lines that differ.
  WriteBytes(dir.Path("cr-before"), "a\nb\nc\n");
  WriteBytes(dir.Path("cr-after"), "a\nb\rx\nc\n");
  std::optional<ListFileVersion> cr_before = ListFileVersion::Open(
      dir.Path("cr-before"), *StatListFile(dir.Path("cr-before")));
  std::optional<ListFileVersion> cr_after = ListFileVersion::Open(
      dir.Path("cr-after"), *StatListFile(dir.Path("cr-after")));
  ASSERT_TRUE(cr_before && cr_after);
  EXPECT_FALSE(DiffListFiles(*cr_before, *cr_after, 1000).has_value());
  EXPECT_FALSE(DiffListFiles(*cr_before, *cr_before, 1000).has_value());
}

}  // namespace
}  // namespace pipkin
