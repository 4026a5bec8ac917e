#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "addresscontrol/block_list.h"
#include "addresscontrol/block_list_entries.h"
#include "compiled_image.h"
#include "storage/text_encoding.h"
#include "storage/text_line_file.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using blocklist::EntrySink;
using blocklist::PatternRule;

// Every entry as text, in the order given.
class RecordingSink final : public EntrySink {
 public:
  void AddPlainHost(std::string_view host, bool exact,
                    bool exception) override {
    Add("host", host, exact, exception);
  }
  void AddRule(std::string_view host, PatternRule& rule) override {
    std::string conditions;
    for (const blocklist::QueryCondition& condition : rule.query) {
      conditions += " " + std::to_string(static_cast<int>(condition.kind)) +
                    ":" + condition.key + "=" + condition.value;
    }
    Add("rule",
        std::string(host) + " " + rule.scheme + " " + rule.path + " " +
            rule.glob + " " + std::to_string(rule.port) + " " +
            std::to_string(rule.query.size()) + " " +
            std::to_string(rule.rank) + conditions,
        rule.exact, rule.exception);
  }
  void AddWildcardRule(PatternRule& rule) override { AddRule("*", rule); }
  void AddLoneStar(bool exception) override {
    Add("star", "", false, exception);
  }
  void AddKeyword(std::string_view folded, bool exception) override {
    Add("keyword", folded, false, exception);
  }
  std::vector<std::string> entries;

 private:
  void Add(const char* kind, std::string_view text, bool exact,
           bool exception) {
    entries.push_back(std::string(kind) + " [" + std::string(text) + "]" +
                      (exact ? " exact" : "") +
                      (exception ? " exception" : ""));
  }
};

// Lines near every edge of the shapes read without the general parse: the
// lengths of a label and of a host, dots where a label should be, the
// prefixes of hosts files and adblock lists, case, and bytes of no host.
std::vector<std::string> EdgeLines() {
  std::string label63(63, 'a');
  std::string label64(64, 'b');
  std::string host253 =
      label63 + "." + label63 + "." + label63 + "." + std::string(61, 'c');
  std::vector<std::string> lines = {
      "example.com",
      "www.example.com",
      "www.com",
      "Example.com",
      "sub.example.co.uk",
      "a.b",
      "a",
      "1.2.3.4",
      "example.123",
      "example.c1",
      "x-y_z.example",
      ".example.com",
      "example.com.",
      "example..com",
      "..",
      ".",
      "",
      "   ",
      "example.com ",
      " example.com",
      "example.com\t",
      label63 + ".com",
      label64 + ".com",
      "x." + label64,
      host253,
      host253 + "d",
      "www." + host253,
      "0.0.0.0 example.com",
      "0.0.0.0 example",
      "0.0.0.0 Example.com",
      "0.0.0.0  example.com",
      "0.0.0.0 example.com # ads",
      "0.0.0.0 .example.com",
      "0.0.0.0 ",
      "0.0.0.0",
      "127.0.0.1 localhost",
      "127.0.0.1 a.b.c",
      "127.0.0.1 www.example.com",
      "||example.com^",
      "||example^",
      "||www.example.com^",
      "||example.com",
      "||example.com^^",
      "||example.com^$image",
      "||^",
      "||",
      "|example.com^",
      "||Example.com^",
      "||.example.com^",
      "||example.com/ads^",
      "@@example.com",
      "@@||a.com^",
      "example.com/path",
      "example.com:8080",
      "example.com?x=1",
      "games",
      "Games",
      "vidéo",
      "caf\xE9.com",
      "\xFF\xFE",
      "# comment",
      "! comment",
      "example.com##.ad",
      "*",
      "*.example.com",
      "https://example.com/x",
      "ex\xC3\xA4mple.com",
      std::string("nul\0.com", 8),
      std::string(300, 'k'),
      std::string(70, 'q') + ".example",
      // Pages and queries of one host, read without the general parse
      // unless some step of it would respell them.
      "www.example.com/a/p1/",
      "www.com/a",
      "www.www.example.com/a",
      "www..example.com/a",
      "@@example.com/watch?v=12",
      "@@ example.com/watch?v=12",
      "@@@@example.com/a",
      "@@||example.com/watch?v=12",
      "example.com/watch?v=1&list=abc",
      "example.com/watch?v=1&&list=abc&",
      "example.com/watch?v=1&v=1",
      "example.com/watch?flag&v=",
      "example.com/watch?v=a=b",
      "example.com/watch?v=abc*",
      "example.com/watch?v=%41",
      "example.com/w%41tch",
      "example.com/caf\xC3\xA9",
      "example.com/Watch?V=Ab",
      "Example.com/watch",
      "EXAMPLE.COM/a?b=c",
      "example.com/a$image",
      "example.com/a$document",
      "example.com/a#top",
      "example.com/a b",
      "example.com/a ",
      "example.com:8080/a",
      "example.com/a:b",
      "example.com/a^",
      "example.com/a|",
      "|example.com/a",
      "||example.com/a^",
      "||example.com/watch?v=1^",
      "example.com//a",
      "example.com/./a",
      "example.com/a/..",
      "example.com/a/../b",
      "example.com/.well-known/x",
      "example.com/a?x=/./",
      "example.com/a\\b",
      "example.com/a\"b",
      "example.com/~user/(x),y;z!'+",
      "example.com/",
      "example.com/?",
      "example.com/?x",
      "example.com?x=1/",
      "1.2.3.4/a",
      "example.123/a",
      "0x7f.1/a",
      "*.example.com/a",
      ".example.com/a",
      "example.com./a",
      "/a/b",
      "a/b",
      "xn--caf-dma.example/a",
      label63 + ".com/a",
      label64 + ".com/a",
      host253 + "/a",
      "www." + host253 + "/a",
      "example.com/" + std::string(300, 'p') + "?" + std::string(70, 'k'),
      "game/s",
  };
  return lines;
}

// What ReadListLine gives for each line, one at a time, as the lines of a
// file are given to it.
std::vector<std::string> ReadOneByOne(const std::vector<std::string>& lines) {
  RecordingSink sink;
  for (const std::string& line : lines) {
    blocklist::ReadListLine(DecodeFileText(line), sink);
  }
  return sink.entries;
}

// `text` given to ReadListLines in pieces cut at `cuts`, each piece after
// what the last one left over, as the reading of a file gives its blocks.
std::vector<std::string> ReadInPieces(std::string_view text,
                                      const std::vector<size_t>& cuts) {
  RecordingSink sink;
  std::string held;
  bool skip_line_feed = false;
  size_t at = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t end = i < cuts.size() ? cuts[i] : text.size();
    held.append(text.substr(at, end - at));
    at = end;
    std::string_view piece = held;
    if (skip_line_feed && !piece.empty() && piece.front() == '\n') {
      piece.remove_prefix(1);
    }
    if (piece.empty()) continue;
    size_t used = blocklist::ReadListLines(piece, sink, skip_line_feed);
    held = std::string(piece.substr(used));
  }
  if (!held.empty()) blocklist::ReadListLine(DecodeFileText(held), sink);
  return sink.entries;
}

TEST(ListLinesTest, EveryLineIsReadAsReadListLineReadsIt) {
  std::vector<std::string> lines = EdgeLines();
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  EXPECT_EQ(ReadInPieces(text, {}), ReadOneByOne(lines));
  // Each line alone, its end in the text or not.
  for (const std::string& line : lines) {
    for (const char* end : {"\n", "\r", "\r\n", ""}) {
      EXPECT_EQ(ReadInPieces(line + end, {}), ReadOneByOne({line}))
          << "\"" << line << "\" ended by " << ::testing::PrintToString(end);
    }
  }
}

// Lines in a random order with random ends, cut into random pieces: a line
// is read alike wherever its piece ends, also within its CR LF, and
// whether or not 64 bytes follow its start.
TEST(ListLinesTest, LinesReadAlikeWhereverThePiecesEnd) {
  std::mt19937 random(7);
  std::vector<std::string> edges = EdgeLines();
  const char* kEnds[] = {"\r\n", "\n", "\r"};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> lines;
    std::string text;
    size_t count = 1 + random() % 40;
    for (size_t i = 0; i < count; ++i) {
      std::string line = edges[random() % edges.size()];
      const char* end = kEnds[random() % 3];
      // A CR alone before a line that begins with LF would end both.
      if (std::string_view(end) == "\r" && i + 1 < count) end = "\r\n";
      lines.push_back(line);
      text += line;
      if (i + 1 < count || random() % 2) text += end;
    }
    std::vector<size_t> cuts;
    size_t pieces = random() % 6;
    for (size_t i = 0; i < pieces; ++i) cuts.push_back(random() % text.size());
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> expected = ReadOneByOne(lines);
    ASSERT_EQ(ReadInPieces(text, cuts), expected) << "round " << round;
  }
}

// A list of more than one read block, with a line across the end of the
// first and a CR LF split by it, compiles to an image that answers as the
// list of its lines read one at a time.
TEST(ListLinesTest, ListOfManyBlocksAnswersAsItsLines) {
  testing::TempDir dir;
  std::string path = dir.Path("nosurf.txt");
  std::string text;
  std::vector<std::string> hosts;
  for (int i = 0; text.size() < kLineReadBlock - 40; ++i) {
    hosts.push_back("host" + std::to_string(i) + ".example");
    text += (i % 3 == 0 ? "0.0.0.0 " : "") + hosts.back() + "\r\n";
  }
  // The CR the last byte of the first block, its LF the first of the next.
  size_t room = kLineReadBlock - text.size() - 6;
  text += "#" + std::string(room - 3, 'x') + "\r\n" + "games\r";
  ASSERT_EQ(text.size(), kLineReadBlock);
  text += "\nacross.example\r\n";
  for (int i = 0; i < 20000; ++i) {
    hosts.push_back("late" + std::to_string(i) + ".example");
    text += "||" + hosts.back() + "^\n";
  }
  text += "@@||late7.example^\r\nlast.example";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(fd);

  std::optional<BlockList> image =
      testing::ListFromImage(testing::CompileListFile(path));
  ASSERT_TRUE(image.has_value());
  BlockList reference(ReadAllLines(path));
  hosts.insert(hosts.end(),
               {"across.example", "last.example", "unlisted.example"});
  for (const std::string& host : hosts) {
    for (const std::string& address :
         {"http://" + host + "/", "http://www." + host + "/x"}) {
      EXPECT_EQ(image->IsBlocked(address), reference.IsBlocked(address))
          << address;
    }
  }
  EXPECT_TRUE(image->IsBlocked("http://across.example/"));
  EXPECT_TRUE(image->IsBlocked("http://last.example/"));
  EXPECT_FALSE(image->IsBlocked("http://late7.example/"));
  EXPECT_TRUE(image->IsBlocked("http://a.example/xgames"));
}

}  // namespace
}  // namespace pipkin
