/*
 * Builds one HTML page from a list of days, with its styles inline. ActivityHtmlReport appends to
 * a single string, day by day: the total and the strip, the sites with their visits, the refusals,
 * then the parent's actions. Element escapes its text and so suits only leaves; nested lists are
 * put together by hand, with HtmlEscaped around their texts.
 */
#include "parental/activity_report.h"

#include "parental/activity_text.h"

namespace pipkin {
namespace {

// `tag` goes in as it is and only `text` is escaped, so markup passed as `text` would show as
// plain characters.
std::string Element(const char* tag, std::string_view text) {
  return std::string("<") + tag + ">" + HtmlEscaped(text) + "</" + tag + ">\n";
}

// The day's half-hours as a row of cells, darker the more was used.
std::string StripTable(const std::array<int64_t, 48>& seconds) {
  std::string html = "<table class=\"strip\"><tr>";
  for (size_t slot = 0; slot < seconds.size(); ++slot) {
    // Multiplying before dividing keeps the steps in whole numbers: 0 seconds give 255 (white),
    // 900 give 255 - 77 = 178, and 1800 or more give 100, the darkest green.
    int shade = static_cast<int>(255 - std::min<int64_t>(seconds[slot], 1800) *
                                           155 / 1800);
    // Slot 17 is titled 8:30: 17 / 2 is 8, and an odd slot is the second half of its hour.
    html += "<td style=\"background:rgb(" + std::to_string(shade) + ",255," +
            std::to_string(shade) + ")\" title=\"" + std::to_string(slot / 2) +
            (slot % 2 ? ":30" : ":00") + " " + MinutesText(seconds[slot]) +
            "\"></td>";
  }
  return html + "</tr></table>\n";
}

}  // namespace

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Both quotes are covered, which lets the result stand in an attribute value too.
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
  std::string title = "Pipkin activity";
  // No days leave the bare title, one day adds its date, and more add the first and the last with
  // "to" between.
  if (!days.empty()) {
    title += ", " + DayText(days.front().day);
    if (days.size() > 1) title += " to " + DayText(days.back().day);
  }
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n" +
      Element("title", title) +
      "<style>body{font-family:sans-serif}"
      "table.strip{border-collapse:collapse}"
      "table.strip td{width:12px;height:16px;border:1px solid #999}"
      "</style></head><body>\n" +
      Element("h1", title);
  for (const ActivityDay& day : days) {
    int64_t total = 0;
    for (int64_t seconds : day.seconds_per_half_hour) total += seconds;
    html += Element("h2", DayText(day.day));
    html += Element("p", "Time online: " + MinutesText(total));
    html += StripTable(day.seconds_per_half_hour);
    html += Element("h3", "Sites");
    html += "<ul>\n";
    for (const HostVisits& host : day.visits) {
      // Not through Element: the item stays open for the list of its pages, whose tags would be
      // escaped there.
      html +=
          "<li>" +
          HtmlEscaped(host.host.empty() ? "(Pipkin's own pages)" : host.host) +
          ": " + MinutesText(host.seconds) + ", " +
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
        html += Element(
            "li", (host.host.empty() ? std::string("(no site)") : host.host) +
                      ": " + std::to_string(reason.count) + " times, " +
                      RefusalInWords(reason, list));
      }
    }
    html += "</ul>\n";
    html += Element("h3", "The parent's actions");
    html += "<ul>\n";
    for (const JournalParentalAction& action : day.actions) {
      html += Element("li", TimeOfDayText(action.time) + " " +
                                ParentalActionInWords(action.action));
    }
    html += "</ul>\n";
  }
  return html + "</body></html>\n";
}

}  // namespace pipkin
