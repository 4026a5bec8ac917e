// The HTML report a parent keeps of chosen days.
#include "parental/activity_report.h"

#include <gtest/gtest.h>

#include <string>

namespace pipkin {
namespace {

constexpr LocalDate kDay{2026, 12, 21};
// Times in these tests are seconds added to this midnight: 10 * 3600 is 10:00, and 2700 more is
// 10:45.
const int64_t kMidnight = StartOfDay(kDay);

// The search goes on one character after each match, so overlapping matches count too. A start
// past the end of the text is allowed and simply finds nothing.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// An ampersand is escaped even where the text looks escaped already, so "&amp;" comes back on the
// page as it was typed. Bytes beyond ASCII pass unchanged.
TEST(ActivityReportTest, EscapesWhatHtmlGivesAMeaningTo) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<script>alert('x')</script>",
       "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a&b \"c\"", "a&amp;b &quot;c&quot;"},
      {"&amp;", "&amp;amp;"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlEscaped(c.text), c.escaped);
}

TEST(ActivityReportTest, ADayWithItsSitesRefusalsAndActions) {
  ActivityDay day{kDay};
  // Half-hour 20 begins at 10:00 and 21 at 10:30. Their 1800 and 900 seconds make the 45 minutes
  // that the visit below lasts.
  day.seconds_per_half_hour[20] = 1800;
  day.seconds_per_half_hour[21] = 900;
  JournalVisit visit{kMidnight + 10 * 3600, kMidnight + 10 * 3600 + 2700,
                     "http://a.test/?q=<b>&x", "Games <b>now</b>"};
  day.visits = {{"a.test", 2700, {visit}}};
  day.refusals = {{"games.example",
                   2,
                   {{RefusalKind::kNavigation, RefusalReason::kBlockList,
                     "games.example", 2, kMidnight}},
                   {"http://games.example/"}}};
  day.actions = {{kMidnight + 15 * 3600, ParentalAction::kWrongPassword}};
  // The list text puts the matching entry on its second line, which is the number the report has
  // to give.
  std::string html = ActivityHtmlReport({day}, "x\r\ngames.example\r\n");

  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(html.find("<title>Pipkin activity, Mon 21.12.2026</title>"),
            std::string::npos);
  EXPECT_NE(html.find("Time online: 45 min"), std::string::npos);
  // One cell for each half-hour of the day, the empty ones included.
  EXPECT_EQ(Count(html, "<td "), 48u);
  EXPECT_NE(html.find("a.test: 45 min, 10:00 to 10:45"), std::string::npos);
  // Nothing of the child's pages gets into the report as markup.
  EXPECT_NE(html.find("Games &lt;b&gt;now&lt;/b&gt; - "
                      "http://a.test/?q=&lt;b&gt;&amp;x"),
            std::string::npos);
  // This covers the whole document, so the report's own markup must do without that tag as well.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("games.example: 2 times, on the block list: line 2, "
                      "`games.example`"),
            std::string::npos);
  EXPECT_NE(html.find("15:00 Wrong password"), std::string::npos);
}

TEST(ActivityReportTest, SeveralDaysInTheirOrderAndNoneAtAll) {
  std::string html = ActivityHtmlReport(
      {ActivityDay{AddDays(kDay, -1)}, ActivityDay{kDay}}, "");
  EXPECT_NE(html.find("<title>Pipkin activity, Sun 20.12.2026 to Mon "
                      "21.12.2026</title>"),
            std::string::npos);
  EXPECT_LT(html.find("<h2>Sun 20.12.2026</h2>"),
            html.find("<h2>Mon 21.12.2026</h2>"));
  // A day without anything recorded keeps its heading and a total of zero.
  EXPECT_EQ(Count(html, "Time online: 0 min"), 2u);

  // With no days there is no date to put in the title, but the document is still complete to its
  // closing tag.
  std::string empty = ActivityHtmlReport({}, "");
  EXPECT_NE(empty.find("<title>Pipkin activity</title>"), std::string::npos);
  EXPECT_TRUE(empty.ends_with("</html>\n"));
}

}  // namespace
}  // namespace pipkin
