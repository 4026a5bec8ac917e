// The reports a parent keeps or reads from afar of chosen days: HTML, and
// the text of `pipkin-admin report` over a known journal.
#include "surflog/journal_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/local_family_store.h"
#include "support/temp_dir.h"
#include "surflog/journal_store.h"

namespace pipkin {
namespace {

constexpr LocalDate kDay{2026, 12, 21};
const int64_t kMidnight = StartOfDay(kDay);

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa". The part must not be empty, as that would match at every position.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(JournalHtmlReportTest, EscapesWhatHtmlGivesAMeaningTo) {
  // Each character is escaped once: "<" gives "&lt;" and not "&amp;lt;". Text that already looks
  // escaped is escaped again, so "&amp;" shows as typed, and the two UTF-8 bytes of an accented
  // letter pass unchanged.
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

TEST(JournalHtmlReportTest, ADayWithItsSitesRefusalsAndActions) {
  // The day is filled in by hand, so the HTML is checked without any journal file.
  ActivityDay day{kDay};
  // Slots 20 and 21 begin at 10:00 and 10:30. Their 1800 + 900 seconds make the 45 minutes
  // expected as time online, and match the length of the visit below.
  day.seconds_per_half_hour[20] = 1800;
  day.seconds_per_half_hour[21] = 900;
  // Both the address and the title hold characters that mean something in HTML, as either can come
  // from a page.
  JournalVisit visit{kMidnight + 10 * 3600, kMidnight + 10 * 3600 + 2700,
                     "http://a.test/?q=<b>&x", "Games <b>now</b>"};
  day.visits = {{"a.test", 2700, {visit}}};
  day.refusals = {{"games.example",
                   2,
                   {{RefusalKind::kNavigation, RefusalReason::kBlockList,
                     "games.example", 2, kMidnight}},
                   {"http://games.example/"}}};
  day.actions = {{kMidnight + 15 * 3600, ParentalAction::kWrongPassword}};
  std::string html = ActivityHtmlReport({day}, "x\r\ngames.example\r\n");

  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(html.find("<title>Pipkin activity, Mon 21.12.2026</title>"),
            std::string::npos);
  EXPECT_NE(html.find("Time online: 45 min"), std::string::npos);
  // One table cell for each half-hour of the day, also for the empty ones.
  EXPECT_EQ(Count(html, "<td "), 48u);
  EXPECT_NE(html.find("a.test: 45 min, 10:00 to 10:45"), std::string::npos);
  // Nothing of the child's pages gets into the report as markup.
  EXPECT_NE(html.find("Games &lt;b&gt;now&lt;/b&gt; - "
                      "http://a.test/?q=&lt;b&gt;&amp;x"),
            std::string::npos);
  // Works as a check only while the report uses no bold tags of its own.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("games.example: 2 times, on the block list: line 2, "
                      "`games.example`"),
            std::string::npos);
  EXPECT_NE(html.find("15:00 Wrong password"), std::string::npos);
}

TEST(JournalHtmlReportTest, SeveralDaysInTheirOrderAndNoneAtAll) {
  std::string html = ActivityHtmlReport(
      {ActivityDay{AddDays(kDay, -1)}, ActivityDay{kDay}}, "");
  EXPECT_NE(html.find("<title>Pipkin activity, Sun 20.12.2026 to Mon "
                      "21.12.2026</title>"),
            std::string::npos);
  // Compares the places of the two headings: days appear in the order they were passed.
  EXPECT_LT(html.find("<h2>Sun 20.12.2026</h2>"),
            html.find("<h2>Mon 21.12.2026</h2>"));
  EXPECT_EQ(Count(html, "Time online: 0 min"), 2u);

  // No days still give a complete document, with a title that names no date.
  std::string empty = ActivityHtmlReport({}, "");
  EXPECT_NE(empty.find("<title>Pipkin activity</title>"), std::string::npos);
  EXPECT_TRUE(empty.ends_with("</html>\n"));
}

namespace e = journal_event;

// Two days of a known journal: an evening's visit the day before, then
// today's two visits, three kinds of refusal and a wrong password.
void WriteKnownJournal(const std::string& path) {
  {
    // Returns the same two lines that kKnownList holds. The matching line is stored with a
    // refusal, and a report later looks it up in the list to find its number.
    JournalStore store(
        {path,
         [](const std::string& address) {
           for (const char* line : {"games.example", "ads.example"}) {
             if (address.find(line) != std::string::npos) {
               return std::string(line);
             }
           }
           return std::string();
         },
         RunIdentity{"gone", 1, 1}});
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(store.Open(), "");
    const int64_t eve = StartOfDay(AddDays(kDay, -1));
    const int64_t m = kMidnight;
    constexpr int64_t kHour = 3600;
    constexpr int64_t kMinute = 60;
    // The javascript: address has no host and ends up as "(no site)" in the report. Visit 3 ends
    // without a title, so its line there shows the address alone.
    const std::vector<JournalEvent> events = {
        e::RunStarted{eve + 19 * kHour},
        e::VisitBegun{eve + 19 * kHour, 1, "http://a.test/x", false},
        e::VisitEnded{eve + 19 * kHour + 40 * kMinute, 1, VisitEnd::kRunEnded,
                      "X", 0},
        e::RunEnded{eve + 19 * kHour + 40 * kMinute, 0},
        e::RunStarted{m + 10 * kHour},
        e::VisitBegun{m + 10 * kHour, 2, "http://a.test/one", false},
        e::VisitEnded{m + 10 * kHour + 45 * kMinute, 2, VisitEnd::kReplaced,
                      "One", 0},
        e::VisitBegun{m + 10 * kHour + 45 * kMinute, 3, "http://b.test/",
                      false},
        e::NavigationRefused{m + 10 * kHour + 50 * kMinute, 3,
                             "http://games.example/play",
                             RefusalReason::kBlockList},
        e::NavigationRefused{m + 10 * kHour + 51 * kMinute, 3,
                             "javascript:alert(1)",
                             RefusalReason::kTypedScheme},
        e::RequestsRefused{m + 10 * kHour + 52 * kMinute, 3, "ads.example",
                           "http://ads.example/i.png", 4},
        e::VisitEnded{m + 11 * kHour, 3, VisitEnd::kHidden, "", 0},
        e::RunEnded{m + 11 * kHour, 0},
        e::ParentalActionTaken{m + 15 * kHour + 5 * kMinute,
                               ParentalAction::kWrongPassword},
    };
    ASSERT_EQ(store.Write(events), "");
  }
}

constexpr char kKnownList[] = "# family\r\ngames.example\r\nads.example\r\n";
// 23:00 of the second day: later than every event of the journal, yet still on kDay, so a report
// of two days ends with kDay.
const int64_t kKnownNow = kMidnight + 23 * 3600;

// A day's strip has 48 characters, one for each half-hour. The visit from 19:00 to 19:40 fills
// slot 38, shown as "#", and takes ten minutes of slot 39, shown as "-". Within a day the latest
// site comes first, so b.test stands before a.test, while the top sites at the end go by total
// time: 40 + 45 minutes put a.test first.
const char kKnownTwoDays[] =
    "Pipkin activity, Sun 20.12.2026 to Mon 21.12.2026\n"
    "\n"
    "Sun 20.12.2026\n"
    "Time online: 40 min\n"
    "  00    03    06    09    12    15    18    21\n"
    "  ......................................#-........\n"
    "Sites:\n"
    "  a.test  40 min  19:00 to 19:40\n"
    "    X - http://a.test/x  40 min  19:00 to 19:40\n"
    "Refused: none\n"
    "The parent's actions: none\n"
    "\n"
    "Mon 21.12.2026\n"
    "Time online: 1 h 00 min\n"
    "  00    03    06    09    12    15    18    21\n"
    "  ....................##..........................\n"
    "Sites:\n"
    "  b.test  15 min  10:45 to 11:00\n"
    "    http://b.test/  15 min  10:45 to 11:00\n"
    "  a.test  45 min  10:00 to 10:45\n"
    "    One - http://a.test/one  45 min  10:00 to 10:45\n"
    "Refused:\n"
    "  ads.example  4 parts of pages  on the block list: line 3, "
    "`ads.example`\n"
    "  (no site)  1 page  an address of a kind that is never opened\n"
    "  games.example  1 page  on the block list: line 2, "
    "`games.example`\n"
    "The parent's actions:\n"
    "  15:05  Wrong password\n"
    "\n"
    "Minutes per day:\n"
    "  Sun 20.12.2026  40 min      ##########################\n"
    "  Mon 21.12.2026  1 h 00 min  "
    "########################################\n"
    "Top sites:\n"
    "  a.test  1 h 25 min\n"
    "  b.test  15 min\n";

TEST(JournalTextReportTest, AKnownJournalAsText) {
  pipkin::testing::TempDir dir;
  const std::string path = dir.Path("activity.sqlite");
  ASSERT_NO_FATAL_FAILURE(WriteKnownJournal(path));
  const std::string list = kKnownList;
  const int64_t now = kKnownNow;
  // The number of days counts back from the day of `now` and includes it, so 2 gives the 20th and
  // the 21st.
  JournalTextReport report = ReportJournalAsText(path, list, 2, now);
  ASSERT_EQ(report.error, "");
  EXPECT_EQ(report.text, kKnownTwoDays);

  // A day alone has no days' bars; the day before the journal's first is
  // empty, not an error.
  report = ReportJournalAsText(path, list, 1, now + 86400);
  ASSERT_EQ(report.error, "");
  EXPECT_EQ(report.text,
            "Pipkin activity, Tue 22.12.2026\n"
            "\n"
            "Tue 22.12.2026\n"
            "Time online: 0 min\n"
            "  00    03    06    09    12    15    18    21\n"
            "  ................................................\n"
            "Sites: none\n"
            "Refused: none\n"
            "The parent's actions: none\n");

  // Days are asked of a command line: none is a day, and more than are
  // kept are the days kept.
  EXPECT_EQ(ReportJournalAsText(path, list, 0, now + 86400).text, report.text);
  EXPECT_EQ(ReportJournalAsText(path, list, -5, now + 86400).text, report.text);
  // Far more days than are kept. Each day's section has one line that starts with "Time online: ",
  // so counting those lines counts the days; the leading line break ties the match to the start of
  // a line.
  std::string all = ReportJournalAsText(path, list, 1 << 30, now).text;
  EXPECT_EQ(Count(all, "\nTime online: "),
            static_cast<size_t>(kJournalRetentionDays));
  EXPECT_EQ(all,
            ReportJournalAsText(path, list, kJournalRetentionDays, now).text);
}

// As pipkin-admin asks it of an account: the family's own journal, the
// lines' numbers from its list as it reads now.
TEST(JournalTextReportTest, AFamilysJournalWithItsListsLines) {
  pipkin::testing::TempDir dir;
  // The journal goes to the path this store gives for it, so the report has to find both the
  // journal and the list through the store alone.
  LocalFamilyStore family_files(AppDirectory(dir.path().string()));
  ASSERT_NO_FATAL_FAILURE(WriteKnownJournal(
      family_files.PathForMapping(FamilyFile::kActivityJournal)));
  ASSERT_TRUE(family_files.Write(FamilyFile::kBlockList, kKnownList).written);
  JournalTextReport report =
      ReportFamilyActivityAsText(family_files, 2, kKnownNow);
  ASSERT_EQ(report.error, "");
  // The same text as from a list passed in directly: reading it from the store must not shift the
  // line numbers.
  EXPECT_EQ(report.text, kKnownTwoDays);

  // Without its list the lines are still named, their numbers left out.
  ASSERT_TRUE(family_files.Remove(FamilyFile::kBlockList));
  report = ReportFamilyActivityAsText(family_files, 1, kKnownNow);
  ASSERT_EQ(report.error, "");
  // The line's text was stored with the refusal when it was written, so it outlives the list; only
  // the number has to be looked up.
  EXPECT_NE(report.text.find("on the block list: `games.example`\n"),
            std::string::npos)
      << report.text;
}

TEST(JournalTextReportTest, AFileThatIsNoJournalIsSaidWithItsReason) {
  pipkin::testing::TempDir dir;
  const std::string path = dir.Path("activity.sqlite");
  // The first round has no file and the second has one that is no database. Both share the
  // directory, so the round without a file must come first.
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    if (exists) {
      FILE* file = std::fopen(path.c_str(), "w");
      std::fputs("not a journal at all, but long enough to be read as one",
                 file);
      std::fclose(file);
    }
    JournalTextReport report = ReportJournalAsText(path, "", 7, kMidnight);
    // Only the presence of a reason is checked, as it differs between the rounds. No partial text
    // may come with it.
    EXPECT_NE(report.error, "");
    EXPECT_EQ(report.text, "");
  }
}

}  // namespace
}  // namespace pipkin
