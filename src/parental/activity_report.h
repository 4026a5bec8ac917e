#ifndef PIPKIN_PARENTAL_ACTIVITY_REPORT_H_
#define PIPKIN_PARENTAL_ACTIVITY_REPORT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "surflog/journal_days.h"
#include "surflog/journal_reader.h"

namespace pipkin {

// One day of the journal as the Activity tab shows it and a report keeps.
struct ActivityDay {
  LocalDate day;
  std::array<int64_t, 48> seconds_per_half_hour{};
  std::vector<HostVisits> visits;  // the most recently visited first
  std::vector<HostRefusals> refusals;
  std::vector<JournalParentalAction> actions;
};

// `text` with the characters HTML gives a meaning to written as entities.
std::string HtmlEscaped(std::string_view text);

// A page of HTML, whole in itself, of the days in their order: what the
// parent keeps. Everything the journal holds is escaped, the child's
// addresses and titles first of all. `list` is the block list's text, for
// the lines' numbers.
std::string ActivityHtmlReport(const std::vector<ActivityDay>& days,
                               std::string_view list);

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_ACTIVITY_REPORT_H_
