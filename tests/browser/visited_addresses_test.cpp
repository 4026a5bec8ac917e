/*
 * Feeds lists of addresses to the visit history and compares the entries it ends with. Before each
 * address is added the test looks for it in the entries, so the result of Add is checked at every
 * step as well.
 */
#include "browser/visited_addresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pipkin {
namespace {

using Lines = std::vector<std::string>;

// The name ends up in the test's name; visits go in, in order, and entries must come out.
struct HistoryCase {
  std::string name;
  Lines visits;
  Lines entries;
};

class VisitedAddressesTest : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(VisitedAddressesTest, ListsEachAddressOnceInTheOrderOfItsFirstVisit) {
  VisitedAddresses history;
  for (const std::string& address : GetParam().visits) {
    // Looked up before Add, which may change the entries.
    bool listed_before =
        std::find(history.entries().begin(), history.entries().end(),
                  address) != history.entries().end();
    // True means newly listed: for a, b, a, b the results are true, true, false, false.
    EXPECT_EQ(history.Add(address), !listed_before) << address;
  }
  EXPECT_EQ(history.entries(), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Visits, VisitedAddressesTest,
    ::testing::Values(HistoryCase{"Empty", {}, {}},
                      HistoryCase{
                          "RepeatsKeepTheFirstPlace",
                          {"http://a/", "http://b/", "http://a/", "http://b/"},
                          {"http://a/", "http://b/"}},
                      // Nothing is normalised: case, a trailing slash and
                      // blanks make other addresses.
                      HistoryCase{"ExactTextOnly",
                                  {"http://a/x", "http://a/X", "http://a/x/",
                                   " http://a/x", "HTTP://a/x"},
                                  {"http://a/x", "http://a/X", "http://a/x/",
                                   " http://a/x", "HTTP://a/x"}},
                      HistoryCase{"EmptyTextIsAnEntryOnce",
                                  {"", "http://a/", ""},
                                  {"", "http://a/"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pipkin
