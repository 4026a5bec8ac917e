#ifndef PIPKIN_SURFLOG_JOURNAL_READER_H_
#define PIPKIN_SURFLOG_JOURNAL_READER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "surflog/journal_days.h"
#include "surflog/journal_events.h"
#include "surflog/sqlite_database.h"

namespace pipkin {

// What the parent reads of the activity journal, a day or a week at a
// time. Times are seconds since 1970; durations are seconds, counted
// within the day asked for (a visit across midnight counts on both days).
// A visit still going counts up to `now`.

struct JournalVisit {
  int64_t start = 0;
  int64_t end = 0;  // `now` for a visit still going
  std::string address = {};
  std::string title = {};
  VisitEnd end_reason = VisitEnd::kReplaced;  // of a visit that ended
  bool still_going = false;
  bool unchecked = false;  // while the parent had the address control off
  int64_t unstored_events = 0;
};

struct HostVisits {
  std::string host;  // empty: the program's own pages
  int64_t seconds = 0;
  std::vector<JournalVisit> visits;  // in the order they began
};

struct RefusalCount {
  RefusalKind kind = RefusalKind::kNavigation;
  RefusalReason reason = RefusalReason::kBlockList;
  std::string list_line = {};  // for kBlockList, when it was found
  int64_t count = 0;
  int64_t first = 0;  // when the first of them was refused
};

struct HostRefusals {
  std::string host;  // empty: an address without one (javascript:, file:)
  int64_t count = 0;
  std::vector<RefusalCount> reasons;   // the most frequent first
  std::vector<std::string> addresses;  // a few of the addresses refused
};

struct JournalParentalAction {
  int64_t time = 0;
  ParentalAction action = ParentalAction::kWrongPassword;
  // Of an ask or a grant, as journal_event::ParentalActionTaken has them.
  GrantScope subject = GrantScope::kNone;
  std::string target = {};
  int64_t grant_start = 0;
  int64_t grant_end = 0;
};

struct JournalRun {
  int64_t start = 0;
  int64_t end = 0;  // `now` for a run still going
  bool still_going = false;
  // Ended without closing (a crash, a power cut): closed at its last event.
  bool recovered = false;
  int64_t unstored_events = 0;
};

struct HostSeconds {
  std::string host;
  int64_t seconds = 0;
};

struct JournalWeek {
  std::array<int64_t, 7> seconds_per_day{};  // from the first day on
  std::vector<HostSeconds> top_sites;        // the most time first
};

// Reads the journal through a connection of its own, beside the writer's;
// it sees what was written up to the start of each query. Not
// thread-safe; GTK-free.
class JournalReader {
 public:
  // Null, with the reason in `error`, when the file cannot be read as a
  // journal.
  static std::unique_ptr<JournalReader> Open(const std::string& path,
                                             std::string* error);

  // Each gives nothing, with the reason in error(), when the file cannot
  // be read.
  std::vector<HostVisits> VisitsByHost(LocalDate day, int64_t now);
  std::vector<HostRefusals> RefusalsByHost(LocalDate day);
  std::vector<JournalParentalAction> ParentalActions(LocalDate day);
  std::vector<JournalRun> Runs(LocalDate day, int64_t now);
  std::array<int64_t, 48> SecondsPerHalfHour(LocalDate day, int64_t now);
  // The seven days from `first_day`, and the `top` hosts of those days.
  JournalWeek Week(LocalDate first_day, int64_t now, size_t top);

  // Why the last query failed; empty when it did not.
  const std::string& error() const { return error_; }

 private:
  JournalReader() = default;

  // Visits that overlap [from, to), each cut to it.
  std::vector<std::pair<std::string, JournalVisit>> VisitsWithin(int64_t from,
                                                                 int64_t to,
                                                                 int64_t now);

  SqliteDatabase database_;
  int64_t version_ = 0;  // of the file's tables
  std::string error_;
};

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_READER_H_
