#include "webview/typed_address.h"

#include <gtest/gtest.h>

#include <string>

namespace pipkin {
namespace {

TEST(TypedAddressToUriTest, MakesLoadableAddresses) {
  struct Case {
    std::string typed;
    std::string expected;
  };
  for (const Case& c : {
           Case{"wikipedia.org", "http://wikipedia.org"},
           Case{"  wikipedia.org/wiki/Cat ", "http://wikipedia.org/wiki/Cat"},
           Case{"localhost:8080/a", "http://localhost:8080/a"},
           Case{"127.0.0.1:8000", "http://127.0.0.1:8000"},
           Case{"http://example.org/", "http://example.org/"},
           Case{"HTTPS://Example.org/A", "HTTPS://Example.org/A"},
           Case{"ftp://example.org/x", "ftp://example.org/x"},
           Case{"about:blank", "about:blank"},
           Case{"view-source:http://example.org/",
                "view-source:http://example.org/"},
           Case{"file:///opt/pipkin/html/intro.htm",
                "file:///opt/pipkin/html/intro.htm"},
           Case{"/opt/pipkin/html/intro.htm",
                "file:///opt/pipkin/html/intro.htm"},
           Case{"/opt/my pipkin/html/intro.htm",
                "file:///opt/my%20pipkin/html/intro.htm"},
           Case{"", ""},
           Case{"   ", ""},
       }) {
    EXPECT_EQ(TypedAddressToUri(c.typed), c.expected) << c.typed;
  }
}

}  // namespace
}  // namespace pipkin
