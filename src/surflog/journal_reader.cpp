/*
 * Answers questions about a day or a week from the journal's SQLite file, opened for reading only.
 * Open checks the version of the tables before it hands out a reader. What concerns visits goes
 * through VisitsWithin, whose rows are then shared out over hosts, half-hours or days with
 * Overlap; refusals, the parent's actions and runs have queries of their own. The queries share
 * one error_, which is cleared at the start of each.
 */
#include "surflog/journal_reader.h"

#include <algorithm>
#include <map>
#include <utility>

#include "surflog/journal_store.h"

namespace pipkin {
namespace {

// How many addresses of a refused host are given.
constexpr size_t kAddressesPerHost = 5;

// The seconds that [start, end) and [from, to) have in common. Ranges that do not meet give a
// negative difference, which becomes 0: 100 to 200 within 150 to 400 gives 50, within 300 to 400
// gives 0.
int64_t Overlap(int64_t start, int64_t end, int64_t from, int64_t to) {
  return std::max<int64_t>(0, std::min(end, to) - std::max(start, from));
}

}  // namespace

std::unique_ptr<JournalReader> JournalReader::Open(const std::string& path,
                                                   std::string* error) {
  std::unique_ptr<JournalReader> reader(new JournalReader);
  SqliteDatabase& db = reader->database_;
  std::string reason = db.Open(path, SqliteDatabase::Access::kReadOnly);
  // Opening alone does not prove the file readable; this first query does. The fallback of -1
  // marks a failure, since 0 is a value the file itself can hold.
  int64_t version =
      reason.empty() ? db.QueryInteger("PRAGMA user_version", -1) : -1;
  // A journal on read-only media: nothing writes it meanwhile.
  if (reason.empty() && version < 0 &&
      (db.error_code() & 0xFF) == SQLITE_CANTOPEN &&
      db.Open(path, SqliteDatabase::Access::kImmutable).empty()) {
    version = db.QueryInteger("PRAGMA user_version", -1);
  }
  if (reason.empty()) {
    // SQLite takes a negative size as KiB, so the page cache is held to about 512 KiB.
    db.Execute("PRAGMA cache_size = -512");
    if (version < 0) {
      // Here db speaks of the last attempt: the immutable one if it was made, else the read-only
      // one.
      reason = db.error();
    } else if (version == 0) {
      // SQLite gives 0 for a database in which user_version was never set, so a file with other
      // tables usually ends here.
      reason = "not an activity journal of Pipkin";
    } else if (version > kJournalSchemaVersion) {
      reason = "written by a later version of Pipkin";
    }
  }
  if (!reason.empty()) {
    if (error) *error = reason;
    return nullptr;
  }
  reader->version_ = version;
  return reader;
}

std::vector<std::pair<std::string, JournalVisit>> JournalReader::VisitsWithin(
    int64_t from, int64_t to, int64_t now) {
  error_.clear();
  std::vector<std::pair<std::string, JournalVisit>> visits;
  // No visit began longer before `from` than the longest one lasted, so
  // the index on the start finds them all; those still going may have
  // begun at any time.
  int64_t longest = database_.QueryInteger(
      "SELECT value FROM facts WHERE name = 'longest_visit'", 0);
  // The two halves cannot give the same row twice: the first takes starts from ?1 on, the second
  // starts before it. With `from` 10000 and a longest visit of 3000, ?1 is 7000, and a visit begun
  // at 6000 is found only if it has no end yet. Rows come by start, then by id, an order the
  // callers keep within a host.
  SqliteStatement query = database_.Prepare(
      "SELECT host, start_time, end_time, address, title, end_reason, "
      "unchecked, unstored_events, id FROM visits "
      "WHERE start_time >= ?1 AND start_time < ?3 "
      "AND (end_time IS NULL OR end_time > ?2) "
      "UNION ALL "
      "SELECT host, start_time, end_time, address, title, end_reason, "
      "unchecked, unstored_events, id FROM visits "
      "WHERE end_time IS NULL AND start_time < ?1 ORDER BY 2, 9");
  if (!query) {
    error_ = database_.error();
    return visits;
  }
  query.Bind(1, from - longest).Bind(2, from).Bind(3, to);
  int result;
  while ((result = query.Step()) == SQLITE_ROW) {
    JournalVisit visit;
    visit.still_going = query.IsNull(2);
    visit.start = query.Integer(1);
    // The clock may have been set back since the visit began; max keeps the end from falling
    // before the start.
    visit.end =
        visit.still_going ? std::max(visit.start, now) : query.Integer(2);
    // The query lets open visits through without knowing `now`, so those that do not reach the
    // range are dropped here. A visit that began inside the range stays even at zero seconds, so
    // that a page left at once is still listed. The start and end are passed on whole; callers
    // count the part inside the range with Overlap.
    if (Overlap(visit.start, visit.end, from, to) == 0 &&
        !(visit.start >= from && visit.start < to)) {
      continue;
    }
    visit.address = query.Text(3);
    visit.title = query.Text(4);
    visit.end_reason = static_cast<VisitEnd>(query.Integer(5));
    visit.unchecked = query.Integer(6) != 0;
    visit.unstored_events = query.Integer(7);
    visits.emplace_back(query.Text(0), std::move(visit));
  }
  // Step stops the loop both at the end of the rows and on a failure; only SQLITE_DONE means that
  // all were read.
  if (result != SQLITE_DONE) error_ = database_.error();
  return visits;
}

std::vector<HostVisits> JournalReader::VisitsByHost(LocalDate day,
                                                    int64_t now) {
  int64_t from = StartOfDay(day);
  int64_t to = StartOfDay(AddDays(day, 1));
  std::map<std::string, HostVisits> by_host;
  for (auto& [host, visit] : VisitsWithin(from, to, now)) {
    HostVisits& entry = by_host[host];
    entry.host = host;
    // Only the part within the day is added, while the visit below keeps its own start and end.
    entry.seconds += Overlap(visit.start, visit.end, from, to);
    entry.visits.push_back(std::move(visit));
  }
  std::vector<HostVisits> hosts;
  for (auto& [host, entry] : by_host) hosts.push_back(std::move(entry));
  // The map yields hosts in alphabetical order, and the stable sort keeps that order among hosts
  // with equal seconds, so the list does not jump between two readings.
  std::stable_sort(hosts.begin(), hosts.end(),
                   [](const HostVisits& a, const HostVisits& b) {
                     return a.seconds > b.seconds;
                   });
  return hosts;
}

std::array<int64_t, 48> JournalReader::SecondsPerHalfHour(LocalDate day,
                                                          int64_t now) {
  // One bound more than there are slots, so that each slot ends where the next begins and no
  // second is lost or counted twice. Where the clocks go from 2:00 to 3:00, slots 4 and 5 start at
  // 3:00 like slot 6, have no length and get nothing.
  std::array<int64_t, 49> starts;
  for (int slot = 0; slot <= 48; ++slot) {
    starts[slot] = StartOfHalfHour(day, slot);
  }
  std::array<int64_t, 48> seconds{};
  for (const auto& [host, visit] : VisitsWithin(starts[0], starts[48], now)) {
    for (int slot = 0; slot < 48; ++slot) {
      seconds[slot] +=
          Overlap(visit.start, visit.end, starts[slot], starts[slot + 1]);
    }
  }
  return seconds;
}

JournalWeek JournalReader::Week(LocalDate first_day, int64_t now, size_t top) {
  JournalWeek week;
  // Each bound is computed from the calendar rather than by adding 86400, as a day on which the
  // clocks change is not 24 hours long.
  std::array<int64_t, 8> starts;
  for (int day = 0; day <= 7; ++day) {
    starts[day] = StartOfDay(AddDays(first_day, day));
  }
  std::map<std::string, int64_t> by_host;
  for (const auto& [host, visit] : VisitsWithin(starts[0], starts[7], now)) {
    // A visit from 23:50 to 0:20 adds 600 seconds to the first day, 1200 to the second, and 1800
    // to its host.
    for (int day = 0; day < 7; ++day) {
      int64_t seconds =
          Overlap(visit.start, visit.end, starts[day], starts[day + 1]);
      week.seconds_per_day[day] += seconds;
      by_host[host] += seconds;
    }
  }
  for (const auto& [host, seconds] : by_host) {
    week.top_sites.push_back({host, seconds});
  }
  std::stable_sort(week.top_sites.begin(), week.top_sites.end(),
                   [](const HostSeconds& a, const HostSeconds& b) {
                     return a.seconds > b.seconds;
                   });
  // Cut only after sorting, so that the hosts dropped are those with the least time.
  if (week.top_sites.size() > top) week.top_sites.resize(top);
  return week;
}

std::vector<HostRefusals> JournalReader::RefusalsByHost(LocalDate day) {
  error_.clear();
  std::vector<HostRefusals> hosts;
  SqliteStatement query = database_.Prepare(
      "SELECT host, kind, reason, list_line, SUM(count), MIN(time) "
      "FROM refusals WHERE time >= ?1 AND time < ?2 "
      "GROUP BY host, kind, reason, list_line");
  // One pass for the addresses of every host, in the order they came.
  SqliteStatement addresses = database_.Prepare(
      "SELECT host, address FROM refusals WHERE time >= ?1 AND time < ?2 "
      "GROUP BY host, address ORDER BY host, MIN(time)");
  // Both statements are checked before either is run, so a failure to prepare one gives no
  // half-filled answer.
  if (!query || !addresses) {
    error_ = database_.error();
    return hosts;
  }
  int64_t from = StartOfDay(day);
  int64_t to = StartOfDay(AddDays(day, 1));
  query.Bind(1, from).Bind(2, to);
  std::map<std::string, HostRefusals> by_host;
  int result;
  while ((result = query.Step()) == SQLITE_ROW) {
    // A host comes in several rows, one for each kind, reason and list line; they are gathered in
    // one entry whose count is the sum of theirs.
    HostRefusals& entry = by_host[query.Text(0)];
    entry.host = query.Text(0);
    RefusalCount reason{static_cast<RefusalKind>(query.Integer(1)),
                        static_cast<RefusalReason>(query.Integer(2)),
                        query.Text(3), query.Integer(4), query.Integer(5)};
    entry.count += reason.count;
    entry.reasons.push_back(std::move(reason));
  }
  if (result == SQLITE_DONE) {
    addresses.Bind(1, from).Bind(2, to);
    while ((result = addresses.Step()) == SQLITE_ROW) {
      HostRefusals& entry = by_host[addresses.Text(0)];
      // The rows of a host come by the time each address was first refused, and an address comes
      // once, so the entry keeps its five earliest different addresses.
      if (entry.addresses.size() < kAddressesPerHost) {
        entry.addresses.push_back(addresses.Text(1));
      }
    }
  }
  // `result` is from the second pass if that was run, else from the first, so one check covers
  // both.
  if (result != SQLITE_DONE) error_ = database_.error();
  for (auto& [host, entry] : by_host) {
    std::stable_sort(entry.reasons.begin(), entry.reasons.end(),
                     [](const RefusalCount& a, const RefusalCount& b) {
                       return a.count > b.count;
                     });
    hosts.push_back(std::move(entry));
  }
  std::stable_sort(hosts.begin(), hosts.end(),
                   [](const HostRefusals& a, const HostRefusals& b) {
                     return a.count > b.count;
                   });
  return hosts;
}

std::vector<JournalParentalAction> JournalReader::ParentalActions(
    LocalDate day) {
  error_.clear();
  std::vector<JournalParentalAction> actions;
  // A file no run of this version has written yet has no asks nor grants.
  SqliteStatement query = database_.Prepare(
      version_ >= 2
          ? "SELECT time, action, subject, target, grant_start, grant_end "
            "FROM parental WHERE time >= ?1 AND time < ?2 ORDER BY time, id"
          : "SELECT time, action, 0, '', 0, 0 FROM parental "
            "WHERE time >= ?1 AND time < ?2 ORDER BY time, id");
  if (!query) {
    error_ = database_.error();
    return actions;
  }
  // The upper bound is the next day's start and is itself excluded, so an action at midnight
  // belongs to one day only.
  query.Bind(1, StartOfDay(day)).Bind(2, StartOfDay(AddDays(day, 1)));
  int result;
  while ((result = query.Step()) == SQLITE_ROW) {
    actions.push_back({query.Integer(0),
                       static_cast<ParentalAction>(query.Integer(1)),
                       static_cast<GrantScope>(query.Integer(2)), query.Text(3),
                       query.Integer(4), query.Integer(5)});
  }
  if (result != SQLITE_DONE) error_ = database_.error();
  return actions;
}

std::vector<JournalRun> JournalReader::Runs(LocalDate day, int64_t now) {
  error_.clear();
  std::vector<JournalRun> runs;
  // A run counts for every day it touches, so one begun the evening before is listed too, with its
  // own start and end. An open run has no end_time and has to be let in by the NULL test, as a
  // comparison with NULL is not true in SQL.
  SqliteStatement query = database_.Prepare(
      "SELECT start_time, end_time, ending, unstored_events FROM runs "
      "WHERE start_time < ?2 AND (end_time IS NULL OR end_time >= ?1) "
      "ORDER BY start_time, id");
  if (!query) {
    error_ = database_.error();
    return runs;
  }
  query.Bind(1, StartOfDay(day)).Bind(2, StartOfDay(AddDays(day, 1)));
  int result;
  while ((result = query.Step()) == SQLITE_ROW) {
    JournalRun run;
    run.start = query.Integer(0);
    run.still_going = query.IsNull(1);
    run.end = run.still_going ? std::max(run.start, now) : query.Integer(1);
    run.recovered = query.Integer(2) == 2;
    run.unstored_events = query.Integer(3);
    runs.push_back(run);
  }
  if (result != SQLITE_DONE) error_ = database_.error();
  return runs;
}

}  // namespace pipkin
