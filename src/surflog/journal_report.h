#ifndef PIPKIN_SURFLOG_JOURNAL_REPORT_H_
#define PIPKIN_SURFLOG_JOURNAL_REPORT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/family_store.h"
#include "surflog/journal_days.h"
#include "surflog/journal_reader.h"

namespace pipkin {

// One day of the journal as the Activity window shows it and a report
// keeps.
struct ActivityDay {
  LocalDate day;
  std::array<int64_t, 48> seconds_per_half_hour{};
  // The most recently visited first, the program's own pages last.
  std::vector<HostVisits> visits = {};
  std::vector<HostRefusals> refusals = {};
  std::vector<JournalParentalAction> actions = {};
};

// `day` as the parent reads it: the hosts the most recently visited first.
// What the reader could not read is left empty (its error() says why).
ActivityDay ReadActivityDay(JournalReader& reader, LocalDate day, int64_t now);

// `text` with the characters HTML gives a meaning to written as entities.
std::string HtmlEscaped(std::string_view text);

// A page of HTML, whole in itself, of the days in their order: what the
// parent keeps. Everything the journal holds is escaped, the child's
// addresses and titles first of all. `list` is the block list's text, for
// the lines' numbers.
std::string ActivityHtmlReport(const std::vector<ActivityDay>& days,
                               std::string_view list);

// The same days as plain text for a terminal: each day's time online, its
// half-hours as a row of marks, the sites with their pages, the refusals
// with their reasons and the parent's actions; then, for more than a day,
// the minutes of each day as bars and the top sites of them all.
std::string ActivityTextReport(const std::vector<ActivityDay>& days,
                               std::string_view list);

struct JournalTextReport {
  std::string text;
  std::string error;  // empty when the journal could be read
};

// The text report of the `days` days up to the day of `now` of the journal
// at `journal_path`, the block list's text `list` giving the lines'
// numbers: what a parent reads from another machine. `days` is taken
// within 1 and the days a journal keeps (kJournalRetentionDays).
JournalTextReport ReportJournalAsText(const std::string& journal_path,
                                      std::string_view list, int days,
                                      int64_t now);

// The same of the family whose files `family_files` keeps: its journal,
// and its block list as it reads now. A list that cannot be read leaves
// the lines' numbers out, not the report.
JournalTextReport ReportFamilyActivityAsText(const FamilyStore& family_files,
                                             int days, int64_t now);

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_REPORT_H_
