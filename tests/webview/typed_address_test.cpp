/*
 * Checks whether text typed as an address becomes a URI to load, is refused, or counts as nothing
 * typed. ReadTypedAddress takes the raw text and returns a kind with a URI, and each of the three
 * tests covers one kind.
 */
#include "webview/typed_address.h"

#include <gtest/gtest.h>

#include <string>

namespace pipkin {
namespace {

using Kind = TypedAddress::Kind;

TEST(ReadTypedAddressTest, MakesLoadableAddresses) {
  struct Case {
    std::string typed;
    std::string expected;
  };
  const Case kCases[] = {
      {"wikipedia.org", "http://wikipedia.org"},
      {"  wikipedia.org/wiki/Cat ", "http://wikipedia.org/wiki/Cat"},
      {"localhost:8080/a", "http://localhost:8080/a"},
      {"127.0.0.1:8000", "http://127.0.0.1:8000"},
      {"http://example.org/", "http://example.org/"},
      // The scheme in lower case, the rest as typed.
      {"HTTPS://Example.org/A", "https://Example.org/A"},
      {"\x01\x1f http://example.org/\x7f", "http://example.org/\x7f"},
      {"ht\ttp://exa\nmple.org/\r", "http://example.org/"},
      {"file:///opt/pipkin/html/intro.htm",
       "file:///opt/pipkin/html/intro.htm"},
      {"/opt/pipkin/html/intro.htm", "file:///opt/pipkin/html/intro.htm"},
      {"/opt/my pipkin/html/intro.htm",
       "file:///opt/my%20pipkin/html/intro.htm"},
      {"javascript%3Aalert(1)", "http://javascript%3Aalert(1)"},
  };
  for (const Case& c : kCases) {
    TypedAddress address = ReadTypedAddress(c.typed);
    EXPECT_EQ(address.kind, Kind::kLoadable) << c.typed;
    EXPECT_EQ(address.uri, c.expected) << c.typed;
  }
}

TEST(ReadTypedAddressTest, RefusesEverySchemeButTheWebsAndFiles) {
  // Leading blanks and control characters, and tabs and line breaks anywhere, are dropped before
  // the scheme is judged. Otherwise "java\tscript:" would not be recognised as "javascript:".
  const std::string kCases[] = {
      "javascript:print()",
      "JAVASCRIPT:alert(1)",
      "JavaScript:alert(1)",
      " javascript:alert(1)",
      "\x01javascript:alert(1)",
      "\x1f\x20javascript:alert(1)\x01",
      "java\tscript:alert(1)",
      "java\nscript:alert(1)",
      "jav\r\nascript:alert(1)",
      "javascript://%0Aalert(1)",
      "javascript:'a string'",
      "data:text/html,<script>alert(1)</script>",
      "about:blank",
      "view-source:http://example.org/",
      "blob:http://example.org/1234",
      "mailto:someone@example.org",
      "ftp://example.org/x",
      "ws://example.org/",
      "resource:///org/gtk/x",
  };
  for (const std::string& typed : kCases) {
    TypedAddress address = ReadTypedAddress(typed);
    EXPECT_EQ(address.kind, Kind::kRefused) << typed;
    EXPECT_EQ(address.uri, "") << typed;
  }
}

TEST(ReadTypedAddressTest, BlankTextIsNoAddress) {
  // Stripping leaves nothing of these, so they are kNone and not kRefused.
  for (const std::string typed : {"", "   ", "\t\r\n", "\x01\x02 "}) {
    EXPECT_EQ(ReadTypedAddress(typed).kind, Kind::kNone) << typed;
  }
}

}  // namespace
}  // namespace pipkin
