/*
 * Opens a journal file read-only and turns each row of its four tables into one line of text, so
 * that a test can compare whole tables with string literals. DumpJournal prepares all four queries
 * before it steps any of them, then walks them one after another while the helpers put times,
 * codes and subjects into words. The helpers read the statement's current row by column position,
 * so the column order of a SELECT and the indexes used in its loop must change together. Rows come
 * out by id, which need not be the order of their times.
 */
#include "surflog/journal_dump.h"

#include "surflog/journal_events.h"
#include "surflog/sqlite_database.h"

namespace pipkin::testing {
namespace {

// A null time reads "open". Any other becomes its distance from base with an explicit sign: with
// base 1000, 1040 gives "+40", 1000 gives "+0" and 990 gives "-10".
std::string At(SqliteStatement& row, int column, int64_t base) {
  if (row.IsNull(column)) return "open";
  int64_t offset = row.Integer(column) - base;
  return (offset < 0 ? "-" : "+") +
         std::to_string(offset < 0 ? -offset : offset);
}

const char* EndName(int64_t reason) {
  switch (static_cast<VisitEnd>(reason)) {
    case VisitEnd::kReplaced:
      return "replaced";
    case VisitEnd::kHidden:
      return "hidden";
    case VisitEnd::kRunEnded:
      return "run-ended";
    case VisitEnd::kRecovered:
      return "recovered";
  }
  // Reached by a stored code that no case names, as the cast accepts any number. For a null reason
  // DumpJournal writes the same word without calling this.
  return "going";
}

const char* ReasonName(int64_t reason) {
  switch (static_cast<RefusalReason>(reason)) {
    case RefusalReason::kBlockList:
      return "block-list";
    case RefusalReason::kDisk:
      return "disk";
    case RefusalReason::kTypedScheme:
      return "typed-scheme";
    case RefusalReason::kBlockedTime:
      return "blocked-time";
  }
  // An unknown code becomes visible text, so a comparison fails on it instead of the dump
  // stopping.
  return "?";
}

const char* ActionName(int64_t action) {
  switch (static_cast<ParentalAction>(action)) {
    case ParentalAction::kAddressControlStopped:
      return "address-control-stopped";
    case ParentalAction::kAddressControlRestarted:
      return "address-control-restarted";
    case ParentalAction::kTimeControlStopped:
      return "time-control-stopped";
    case ParentalAction::kTimeControlRestarted:
      return "time-control-restarted";
    case ParentalAction::kWrongPassword:
      return "wrong-password";
    case ParentalAction::kAskGranted:
      return "ask-granted";
    case ParentalAction::kAskNotGranted:
      return "ask-not-granted";
    case ParentalAction::kGrantGiven:
      return "grant-given";
    case ParentalAction::kGrantEnded:
      return "grant-ended";
    case ParentalAction::kGrantEndedNow:
      return "grant-ended-now";
  }
  return "?";
}

// " site example.org +0..+900" of a grant, " page http://..." of an ask.
std::string SubjectText(SqliteStatement& row, int column, int64_t base) {
  // Indexed by the stored subject. Slot 0 is never printed, as 0 returns early, but it keeps 1 to
  // 3 at their places.
  static const char* const kSubjects[] = {"", "page", "site", "time"};
  // Four neighbouring columns are read from here on: subject, target, start and end, as the
  // parental query orders them.
  int64_t subject = row.Integer(column);
  if (subject == 0) return "";
  std::string text = std::string(" ") +
                     (subject > 0 && subject <= 3 ? kSubjects[subject] : "?");
  if (!row.Text(column + 1).empty()) text += " " + row.Text(column + 1);
  // A start of 0 means no span, so the text stops after the target. With a start, an end of 0 is a
  // grant without end: start 1009 over base 1000 gives " +9..always".
  if (row.Integer(column + 2) == 0) return text;
  return text + " " + At(row, column + 2, base) + ".." +
         (row.Integer(column + 3) == 0 ? std::string("always")
                                       : At(row, column + 3, base));
}

std::string Unstored(int64_t count) {
  return count ? " unstored=" + std::to_string(count) : "";
}

}  // namespace

JournalDump DumpJournal(const std::string& path, int64_t base) {
  JournalDump dump;
  SqliteDatabase db;
  dump.error = db.Open(path, SqliteDatabase::Access::kReadOnly);
  if (!dump.error.empty()) return dump;
  SqliteStatement visits = db.Prepare(
      "SELECT start_time, end_time, address, host, title, end_reason, "
      "unchecked, unstored_events FROM visits ORDER BY id");
  SqliteStatement refusals = db.Prepare(
      "SELECT time, kind, reason, host, address, list_line, count "
      "FROM refusals ORDER BY id");
  SqliteStatement parental = db.Prepare(
      "SELECT time, action, subject, target, grant_start, "
      "grant_end FROM parental ORDER BY id");
  SqliteStatement runs = db.Prepare(
      "SELECT start_time, end_time, ending, unstored_events FROM runs "
      "ORDER BY id");
  // One failed query is enough to return the error with all four lists empty, never a dump with
  // some tables missing.
  if (!visits || !refusals || !parental || !runs) {
    dump.error = db.error();
    return dump;
  }
  while (visits.Step() == SQLITE_ROW) {
    dump.visits.push_back(
        At(visits, 0, base) + ".." + At(visits, 1, base) + " " +
        visits.Text(2) + " " + visits.Text(3) + " '" + visits.Text(4) + "' " +
        (visits.IsNull(5) ? "going" : EndName(visits.Integer(5))) +
        (visits.Integer(6) ? " unchecked" : "") + Unstored(visits.Integer(7)));
  }
  while (refusals.Step() == SQLITE_ROW) {
    dump.refusals.push_back(
        At(refusals, 0, base) +
        (refusals.Integer(1) == 1 ? " navigation " : " request ") +
        ReasonName(refusals.Integer(2)) + " " + refusals.Text(3) + " " +
        refusals.Text(4) + " '" + refusals.Text(5) + "' x" +
        std::to_string(refusals.Integer(6)));
  }
  while (parental.Step() == SQLITE_ROW) {
    dump.parental.push_back(At(parental, 0, base) + " " +
                            ActionName(parental.Integer(1)) +
                            SubjectText(parental, 2, base));
  }
  while (runs.Step() == SQLITE_ROW) {
    // Indexed by the stored ending, so the order here must follow those numbers. The range check
    // below keeps any other number from reading outside the array and prints "?" for it.
    static const char* const kEndings[] = {"open", "closed", "recovered"};
    int64_t ending = runs.Integer(2);
    dump.runs.push_back(At(runs, 0, base) + ".." + At(runs, 1, base) + " " +
                        (ending >= 0 && ending <= 2 ? kEndings[ending] : "?") +
                        Unstored(runs.Integer(3)));
  }
  return dump;
}

}  // namespace pipkin::testing
