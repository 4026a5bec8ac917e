/*
 * Builds the parent's activity report as an HTML page or as plain text. ReadActivityDay gathers
 * one day from a JournalReader, and the two report functions lay out a list of such days, which
 * they expect oldest first. ReportJournalAsText joins these steps for a journal file, and
 * ReportFamilyActivityAsText finds that file and the block list among the family's files. The
 * block list is needed to give the numbers of the lines that refused something.
 */
#include "surflog/journal_report.h"

#include <algorithm>
#include <map>
#include <memory>

#include "surflog/journal_store.h"
#include "surflog/journal_text.h"

namespace pipkin {
namespace {

// The text is escaped here, so callers pass it plain: escaping it before would show "&amp;" to the
// reader, and markup inside it would appear as text. The tag is written as it is.
std::string Element(const char* tag, std::string_view text) {
  return std::string("<") + tag + ">" + HtmlEscaped(text) + "</" + tag + ">\n";
}

// The day's half-hours as a row of cells, darker the more was used.
std::string StripTable(const std::array<int64_t, 48>& seconds) {
  std::string html = "<table class=\"strip\"><tr>";
  for (size_t slot = 0; slot < seconds.size(); ++slot) {
    // Red and blue sink from 255 to 100 while green stays full, so an unused cell is white and a
    // full one green. 900 seconds give 900 * 155 / 1800 = 77, a shade of 178. The min keeps the
    // shade from going below 100 for a slot that counts more than 1800 seconds, as one can when
    // the clocks are put back.
    int shade = static_cast<int>(255 - std::min<int64_t>(seconds[slot], 1800) *
                                           155 / 1800);
    html += "<td style=\"background:rgb(" + std::to_string(shade) + ",255," +
            std::to_string(shade) + ")\" title=\"" + std::to_string(slot / 2) +
            (slot % 2 ? ":30" : ":00") + " " + MinutesText(seconds[slot]) +
            "\"></td>";
  }
  return html + "</tr></table>\n";
}

// "Pipkin activity, Sun 20.12.2026 to Mon 21.12.2026".
std::string ReportTitle(const std::vector<ActivityDay>& days) {
  std::string title = "Pipkin activity";
  // The first and last entries are taken as the ends of the period, which holds only while the
  // days are in order.
  if (!days.empty()) {
    title += ", " + DayText(days.front().day);
    if (days.size() > 1) title += " to " + DayText(days.back().day);
  }
  return title;
}

// How much of a half-hour was used, as one mark of the text strip.
char HalfHourMark(int64_t seconds) {
  // The bounds belong to the lower mark: 600 seconds are still '-', 601 are '+', and from 1201 on
  // it is '#'.
  if (seconds <= 0) return '.';
  if (seconds <= 600) return '-';
  if (seconds <= 1200) return '+';
  return '#';
}

void AppendDayText(const ActivityDay& day, const ListLineNumbers& numbers,
                   std::string& text) {
  int64_t total = 0;
  for (int64_t seconds : day.seconds_per_half_hour) total += seconds;
  text += DayText(day.day) + "\n";
  text += "Time online: " + MinutesText(total) + "\n";
  // Each label starts above the mark of its hour: a mark is half an hour, so three hours are six
  // characters, the two digits and four spaces. Both rows are indented by two, and a change to one
  // has to be made to the other.
  text += "  00    03    06    09    12    15    18    21\n  ";
  for (int64_t seconds : day.seconds_per_half_hour) {
    text += HalfHourMark(seconds);
  }
  text += "\n";
  text += day.visits.empty() ? "Sites: none\n" : "Sites:\n";
  for (const HostVisits& host : day.visits) {
    text += "  " + VisitedHostText(host.host) + "  " +
            MinutesText(host.seconds) + "  " + VisitTimesText(host.visits) +
            "\n";
    // Walked from the back, so the visit stored last is printed first. VisitTimesText takes a
    // list, hence the braces around the single visit.
    for (auto it = host.visits.rbegin(); it != host.visits.rend(); ++it) {
      text += "    " + PageText(*it) + "  " + MinutesText(it->end - it->start) +
              "  " + VisitTimesText({*it}) + "\n";
    }
  }
  text += day.refusals.empty() ? "Refused: none\n" : "Refused:\n";
  for (const HostRefusals& host : day.refusals) {
    for (const RefusalCount& reason : host.reasons) {
      const bool page = reason.kind == RefusalKind::kNavigation;
      const bool one = reason.count == 1;
      text += "  " + RefusedHostText(host.host) + "  " +
              std::to_string(reason.count) +
              (page ? (one ? " page  " : " pages  ")
                    : (one ? " part of a page  " : " parts of pages  ")) +
              RefusalInWords(reason, numbers) + "\n";
    }
  }
  text += day.actions.empty() ? "The parent's actions: none\n"
                              : "The parent's actions:\n";
  for (const JournalParentalAction& action : day.actions) {
    text += "  " + TimeOfDayText(action.time) + "  " +
            ParentalActionInWords(action) + "\n";
  }
}

// The minutes of each day as bars, the longest day the longest bar, and
// the ten hosts of the most time over them all.
void AppendDaysText(const std::vector<ActivityDay>& days, std::string& text) {
  constexpr int64_t kBarWidth = 40;
  std::vector<int64_t> totals;
  std::map<std::string, int64_t> by_host;
  // Starting at half an hour keeps the division below from being by zero when no day was used, and
  // keeps a few minutes from filling the whole bar: if 900 seconds are the most, their bar is 900
  // * 40 / 1800 = 20 marks.
  int64_t longest = 1800;
  for (const ActivityDay& day : days) {
    int64_t total = 0;
    for (int64_t seconds : day.seconds_per_half_hour) total += seconds;
    totals.push_back(total);
    longest = std::max(longest, total);
    for (const HostVisits& host : day.visits) {
      // These seconds were already cut to their day, so a visit across midnight is not counted
      // twice in the sum over the days.
      by_host[host.host] += host.seconds;
    }
  }
  text += "Minutes per day:\n";
  for (size_t i = 0; i < days.size(); ++i) {
    std::string minutes = MinutesText(totals[i]);
    // Pads the minutes to 12 characters so that the bars start in one column. The min leaves at
    // least one space after a longer text and keeps the unsigned subtraction from wrapping.
    text += "  " + DayText(days[i].day) + "  " + minutes +
            std::string(12 - std::min<size_t>(minutes.size(), 11), ' ') +
            std::string(totals[i] * kBarWidth / longest, '#') + "\n";
  }
  std::vector<std::pair<std::string, int64_t>> sites(by_host.begin(),
                                                     by_host.end());
  // The pairs come from the map by host name, and the stable sort leaves equal times in that
  // order.
  std::stable_sort(
      sites.begin(), sites.end(),
      [](const auto& a, const auto& b) { return a.second > b.second; });
  if (sites.size() > 10) sites.resize(10);
  text += sites.empty() ? "Top sites: none\n" : "Top sites:\n";
  for (const auto& [host, seconds] : sites) {
    text += "  " + VisitedHostText(host) + "  " + MinutesText(seconds) + "\n";
  }
}

// The numbers of the list's lines that the days' refusals name.
ListLineNumbers NumbersOfLines(const std::vector<ActivityDay>& days,
                               std::string_view list) {
  // The lines are collected over all the days first, so the list is handed to ListLineNumbers once
  // for the whole report and not once a day.
  std::vector<std::string> lines;
  for (const ActivityDay& day : days) {
    ListLineNumbers::AddNamedBy(day.refusals, lines);
  }
  return ListLineNumbers(list, lines);
}

}  // namespace

ActivityDay ReadActivityDay(JournalReader& reader, LocalDate day, int64_t now) {
  // The empty braces start the half-hours at zero; the loops below only add to them.
  ActivityDay read{day,
                   {},
                   reader.VisitsByHost(day, now),
                   reader.RefusalsByHost(day),
                   reader.ParentalActions(day)};
  // The half-hours from the visits just read, as SecondsPerHalfHour would
  // read them again: a day is shown with one query less.
  std::array<int64_t, 49> starts;
  for (int slot = 0; slot <= 48; ++slot) {
    starts[slot] = StartOfHalfHour(day, slot);
  }
  for (const HostVisits& host : read.visits) {
    for (const JournalVisit& visit : host.visits) {
      for (int slot = 0; slot < 48; ++slot) {
        // The same cut as Overlap makes in the reader: a visit from 10:20 to 10:40 adds 600
        // seconds to slot 20 and 600 to slot 21, and nothing to the others.
        read.seconds_per_half_hour[slot] +=
            std::max<int64_t>(0, std::min(visit.end, starts[slot + 1]) -
                                     std::max(visit.start, starts[slot]));
      }
    }
  }
  SortNewestFirst(read.visits);
  return read;
}

// Works in one pass over the input, so an "&" it writes is not escaped again, while one already in
// the text is: "&lt;" becomes "&amp;lt;". Both kinds of quotes are replaced, so the result also
// fits in an attribute value. The bytes of UTF-8 characters beyond ASCII match no case and pass
// unchanged.
std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string ActivityHtmlReport(const std::vector<ActivityDay>& days,
                               std::string_view list) {
  const std::string title = ReportTitle(days);
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n" +
      Element("title", title) +
      "<style>body{font-family:sans-serif}"
      "table.strip{border-collapse:collapse}"
      "table.strip td{width:12px;height:16px;border:1px solid #999}"
      "</style></head><body>\n" +
      Element("h1", title);
  const ListLineNumbers numbers = NumbersOfLines(days, list);
  for (const ActivityDay& day : days) {
    int64_t total = 0;
    for (int64_t seconds : day.seconds_per_half_hour) total += seconds;
    html += Element("h2", DayText(day.day));
    html += Element("p", "Time online: " + MinutesText(total));
    html += StripTable(day.seconds_per_half_hour);
    html += Element("h3", "Sites");
    html += "<ul>\n";
    for (const HostVisits& host : day.visits) {
      // Written by hand and not with Element, because the item holds a nested list, whose tags
      // Element would escape. The host and the times therefore have to be escaped one by one.
      html += "<li>" + HtmlEscaped(VisitedHostText(host.host)) + ": " +
              MinutesText(host.seconds) + ", " +
              HtmlEscaped(VisitTimesText(host.visits)) + "\n<ul>\n";
      for (auto it = host.visits.rbegin(); it != host.visits.rend(); ++it) {
        html += Element("li", PageText(*it) + ": " +
                                  MinutesText(it->end - it->start) + ", " +
                                  VisitTimesText({*it}));
      }
      html += "</ul></li>\n";
    }
    html += "</ul>\n";
    html += Element("h3", "Refused");
    html += "<ul>\n";
    for (const HostRefusals& host : day.refusals) {
      for (const RefusalCount& reason : host.reasons) {
        html += Element("li", RefusedHostText(host.host) + ": " +
                                  std::to_string(reason.count) + " times, " +
                                  RefusalInWords(reason, numbers));
      }
    }
    html += "</ul>\n";
    html += Element("h3", "The parent's actions");
    html += "<ul>\n";
    for (const JournalParentalAction& action : day.actions) {
      html += Element("li", TimeOfDayText(action.time) + " " +
                                ParentalActionInWords(action));
    }
    html += "</ul>\n";
  }
  return html + "</body></html>\n";
}

std::string ActivityTextReport(const std::vector<ActivityDay>& days,
                               std::string_view list) {
  std::string text = ReportTitle(days) + "\n";
  const ListLineNumbers numbers = NumbersOfLines(days, list);
  for (const ActivityDay& day : days) {
    text += "\n";
    AppendDayText(day, numbers, text);
  }
  // For a single day the comparison would only repeat what the day's own part says.
  if (days.size() > 1) {
    text += "\n";
    AppendDaysText(days, text);
  }
  return text;
}

// The text is set only at the very end, so a return before that carries an error and no text.
JournalTextReport ReportJournalAsText(const std::string& journal_path,
                                      std::string_view list, int days,
                                      int64_t now) {
  JournalTextReport report;
  std::unique_ptr<JournalReader> reader =
      JournalReader::Open(journal_path, &report.error);
  if (!reader) return report;
  // The calendar day is worked out once from `now`, so the days counted back and the end of visits
  // still going rest on the same moment.
  LocalDate today = LocalDateOf(now);
  std::vector<ActivityDay> read;
  // No day before those kept is there to read.
  days = std::clamp(days, 1, kJournalRetentionDays);
  // Counts back to 0 to put the oldest day first, as ReportTitle needs. With 3 days `back` is 2,
  // 1, 0: the day before yesterday, yesterday, today. The clamp above turns 0 or a negative number
  // into 1, so today is always among them.
  for (int back = days - 1; back >= 0; --back) {
    read.push_back(ReadActivityDay(*reader, AddDays(today, -back), now));
    if (!reader->error().empty()) {
      report.error = reader->error();
      return report;
    }
  }
  report.text = ActivityTextReport(read, list);
  return report;
}

JournalTextReport ReportFamilyActivityAsText(const FamilyStore& family_files,
                                             int days, int64_t now) {
  // The block list is read at the time of the report, so the line numbers are those of the list as
  // it stands now, not as it was when something was refused.
  return ReportJournalAsText(
      family_files.PathForMapping(FamilyFile::kActivityJournal),
      family_files.Read(FamilyFile::kBlockList).bytes, days, now);
}

}  // namespace pipkin
