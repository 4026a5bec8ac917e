/*
 * Writes activity events into an SQLite file and keeps that file's schema, crash recovery and
 * retention. Open creates or checks the file, upgrades its tables, prepares the statements and
 * then closes runs whose process is gone; Write and RemoveDaysBefore refuse to work until that has
 * happened. Write passes each event of a batch to Apply inside one transaction, and Apply turns it
 * into row changes through the prepared statements. The state shared between events is the row of
 * the current run and a map from visit numbers to the rows of open visits. It has to match the
 * database, so Write puts the old state back whenever it rolls back.
 */
#include "surflog/journal_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "storage/regular_file.h"
#include "surflog/journal_address.h"
#include "surflog/journal_days.h"

namespace pipkin {
namespace {

// Tells the journal's file from any other SQLite database ("PKJ1").
constexpr int64_t kApplicationId = 0x504B4A31;

// Set before the first table: deleted days can then be handed back to the
// file system.
constexpr char kFileSetup[] = "PRAGMA auto_vacuum = INCREMENTAL;";

// The tables of version 1; kUpgrades then bring them to this version, a
// fresh file as an older one.
constexpr char kSchema[] = R"SQL(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  start_time INTEGER NOT NULL,
  end_time INTEGER,
  last_seen INTEGER NOT NULL,
  ending INTEGER NOT NULL DEFAULT 0,
  boot TEXT NOT NULL DEFAULT '',
  process INTEGER NOT NULL DEFAULT 0,
  process_start INTEGER NOT NULL DEFAULT 0,
  unstored_events INTEGER NOT NULL DEFAULT 0);
CREATE INDEX runs_by_start ON runs(start_time);
CREATE TABLE visits(
  id INTEGER PRIMARY KEY,
  run INTEGER NOT NULL,
  start_time INTEGER NOT NULL,
  end_time INTEGER,
  end_reason INTEGER,
  address TEXT NOT NULL,
  host TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  unchecked INTEGER NOT NULL DEFAULT 0,
  unstored_events INTEGER NOT NULL DEFAULT 0);
CREATE INDEX visits_by_start ON visits(start_time);
CREATE INDEX open_visits ON visits(run) WHERE end_time IS NULL;
CREATE TABLE refusals(
  id INTEGER PRIMARY KEY,
  run INTEGER NOT NULL,
  visit INTEGER,
  time INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  reason INTEGER NOT NULL,
  address TEXT NOT NULL,
  host TEXT NOT NULL,
  list_line TEXT NOT NULL DEFAULT '',
  count INTEGER NOT NULL DEFAULT 1);
CREATE INDEX refusals_by_time ON refusals(time);
CREATE UNIQUE INDEX requests_of_page ON refusals(visit, host, list_line)
  WHERE kind = 2;
CREATE TABLE parental(
  id INTEGER PRIMARY KEY,
  run INTEGER NOT NULL,
  time INTEGER NOT NULL,
  action INTEGER NOT NULL);
CREATE INDEX parental_by_time ON parental(time);
CREATE TABLE facts(name TEXT PRIMARY KEY, value INTEGER NOT NULL)
  WITHOUT ROWID;
)SQL";

// kUpgrades[n] brings version n + 1 to n + 2.
constexpr const char* kUpgrades[] = {
    // What a parent was asked for at the child's side, and granted. A grant
    // that ends by itself is told by every run that sees it end: once.
    R"SQL(
ALTER TABLE parental ADD COLUMN subject INTEGER NOT NULL DEFAULT 0;
ALTER TABLE parental ADD COLUMN target TEXT NOT NULL DEFAULT '';
ALTER TABLE parental ADD COLUMN grant_start INTEGER NOT NULL DEFAULT 0;
ALTER TABLE parental ADD COLUMN grant_end INTEGER NOT NULL DEFAULT 0;
CREATE UNIQUE INDEX grants_ended ON parental(subject, target, grant_start,
  grant_end) WHERE action = 9;
)SQL",
};
// Version 1 comes from kSchema and each later version from one entry, so version 2 needs exactly
// one. Raising kJournalSchemaVersion without adding its upgrade stops the build here.
static_assert(static_cast<int64_t>(std::size(kUpgrades)) ==
              kJournalSchemaVersion - 1);

// Keeps the maximum in one row: with 300 stored, a visit of 120 leaves 300 and one of 450 replaces
// it. RemoveDaysBefore does not lower it, so it may exceed the longest visit still in the file.
constexpr char kNoteLongestVisit[] =
    "INSERT INTO facts(name, value) VALUES('longest_visit', ?1) "
    "ON CONFLICT(name) DO UPDATE SET value = MAX(value, excluded.value)";

// Why SQLite refused, as it says it: "database or disk is full".
std::string Failed(const SqliteDatabase& database) { return database.error(); }

}  // namespace

// Prepared once: a burst of events costs no parsing.
struct JournalStore::Statements {
  SqliteStatement begin_run;
  SqliteStatement end_run;
  // Run once per batch by Write, not once per event.
  SqliteStatement run_seen;
  SqliteStatement run_unstored;
  SqliteStatement begin_visit;
  SqliteStatement title_visit;
  SqliteStatement end_visit;
  // Shared by Apply, when a run ends in order, and CloseEndedRuns, when it did not; the end reason
  // is bound by the caller. It returns one duration for each visit it closes.
  SqliteStatement end_open_visits;
  SqliteStatement visit_unstored;
  // Has to be run for every duration that end_visit or end_open_visits returns, or the
  // longest_visit fact falls behind the visits table.
  SqliteStatement note_longest;
  SqliteStatement refuse_navigation;
  SqliteStatement refuse_requests;
  SqliteStatement parental;
};

JournalStore::JournalStore(Options options) : options_(std::move(options)) {}

// Defined here because the header only declares Statements, and unique_ptr needs the complete type
// to delete it. Members are destroyed in reverse order, so the statements go before the database
// they belong to.
JournalStore::~JournalStore() = default;

// Statements are finalised before their connection closes. state_ is kept on purpose of the
// reopening path: a later Open in this process goes on with the same run and visit rows.
void JournalStore::Close() {
  statements_.reset();
  database_.Close();
}

std::string JournalStore::Open() {
  // Makes a second Open start from a closed database, whatever the first one left.
  Close();
  // The parent's record is the account's alone, as the family's other files
  // are; SQLite gives its "-wal" and "-shm" files the same permissions. A
  // FIFO or a device in its place is neither waited for nor written.
  RegularFile file = RegularFile::Open(options_.path, O_WRONLY | O_CREAT, 0600);
  if (!file.is_open() && !file.reason().empty()) return file.reason();
  // Closed before SQLite opens the same file: under POSIX, closing any descriptor of a file drops
  // the process's fcntl locks on it, and that would include SQLite's.
  file.Close();
  if (std::string reason =
          database_.Open(options_.path, SqliteDatabase::Access::kReadWrite);
      !reason.empty()) {
    return reason;
  }
  // CloseEndedRuns uses the statements that Prepare sets up, so it has to come second. If either
  // fails, everything is closed again and Write answers "not open".
  std::string reason = Prepare();
  if (reason.empty()) reason = CloseEndedRuns();
  if (!reason.empty()) Close();
  return reason;
}

std::string JournalStore::Prepare() {
  SqliteDatabase& db = database_;
  // Another run's transaction is waited for, on the writer's thread only.
  db.Execute("PRAGMA busy_timeout = 10000");
  // A small cache: the journal is written in small steps and read a day at
  // a time.
  db.Execute("PRAGMA cache_size = -512");
  // The fallback of -1 cannot be a valid count or a version this code writes, so a failed query is
  // told apart from the 0 that an empty database gives.
  int64_t application = db.QueryInteger("PRAGMA application_id", -1);
  int64_t version = db.QueryInteger("PRAGMA user_version", -1);
  int64_t tables = db.QueryInteger("SELECT COUNT(*) FROM sqlite_master", -1);
  if (application < 0 || version < 0 || tables < 0) {
    return Failed(db);
  }
  // All three must be zero. A foreign database that never set an application id still has tables,
  // so it is not taken for a fresh file and is refused below.
  bool fresh = application == 0 && version == 0 && tables == 0;
  if (!fresh && application != kApplicationId) {
    return "not an activity journal of Pipkin";
  }
  // Checked before the journal mode or any table is touched, so a file with a newer layout is not
  // altered.
  if (!fresh && version > kJournalSchemaVersion) {
    return "written by a later version of Pipkin (journal version " +
           std::to_string(version) + ")";
  }
  if (fresh) {
    db.Execute(kFileSetup);
  }
  // WAL: the writer appends, readers go on reading the last commit.
  SqliteStatement mode = db.Prepare("PRAGMA journal_mode = WAL");
  if (mode.Step() != SQLITE_ROW || mode.Text(0) != "wal") {
    return Failed(db);
  }
  mode = SqliteStatement();
  // Each commit reaches the disk: a power cut loses at most the events
  // still queued.
  db.Execute("PRAGMA synchronous = FULL");
  if (fresh) {
    // Tables, application id and version are committed together. A crash midway leaves a file that
    // still counts as fresh, never tables without the id, which the check above would refuse.
    std::string create =
        std::string("BEGIN IMMEDIATE;") + kSchema +
        "PRAGMA application_id = " + std::to_string(kApplicationId) +
        ";PRAGMA user_version = 1;COMMIT;";
    if (!db.Execute(create.c_str())) {
      // The reason is copied before the rollback, because a further statement on the connection
      // replaces its error message.
      std::string reason = Failed(db);
      db.Execute("ROLLBACK");
      return reason;
    }
    // A new file now takes the same upgrade path as an old one: from 1, Upgrade runs kUpgrades[0]
    // and sets version 2.
    version = 1;
  }
  if (version < kJournalSchemaVersion) {
    if (std::string reason = Upgrade(version); !reason.empty()) return reason;
  }

  // Filled locally and moved into statements_ only when every statement has compiled, so a
  // non-null statements_ means the store can write.
  auto statements = std::make_unique<Statements>();
  Statements& s = *statements;
  s.begin_run = db.Prepare(
      "INSERT INTO runs(start_time, last_seen, boot, process, process_start) "
      "VALUES(?1, ?1, ?2, ?3, ?4)");
  // MAX guards against a clock that was set back: a run started at 1000 and ended at 990 is stored
  // as ending at 1000. An ending of 0 means still open, 1 closed by its own event, 2 closed by
  // CloseEndedRuns.
  s.end_run = db.Prepare(
      "UPDATE runs SET end_time = MAX(start_time, ?2), ending = 1, "
      "last_seen = MAX(last_seen, ?2), unstored_events = ?3 WHERE id = ?1");
  s.run_seen = db.Prepare(
      "UPDATE runs SET last_seen = MAX(last_seen, ?2) WHERE id = ?1");
  s.run_unstored =
      db.Prepare("UPDATE runs SET unstored_events = ?2 WHERE id = ?1");
  s.begin_visit = db.Prepare(
      "INSERT INTO visits(run, start_time, address, host, unchecked) "
      "VALUES(?1, ?2, ?3, ?4, ?5)");
  s.title_visit = db.Prepare("UPDATE visits SET title = ?2 WHERE id = ?1");
  // The test for a NULL end_time makes a second end of the same visit change nothing and return no
  // row. An empty title keeps the one stored earlier. RETURNING sees the updated row, so the
  // duration is not negative.
  s.end_visit = db.Prepare(
      "UPDATE visits SET end_time = MAX(start_time, ?2), end_reason = ?3, "
      "title = CASE WHEN ?4 <> '' THEN ?4 ELSE title END, "
      "unstored_events = ?5 WHERE id = ?1 AND end_time IS NULL "
      "RETURNING end_time - start_time");
  s.end_open_visits = db.Prepare(
      "UPDATE visits SET end_time = MAX(start_time, ?2), end_reason = ?3 "
      "WHERE run = ?1 AND end_time IS NULL RETURNING end_time - start_time");
  s.visit_unstored =
      db.Prepare("UPDATE visits SET unstored_events = ?2 WHERE id = ?1");
  s.note_longest = db.Prepare(kNoteLongestVisit);
  s.refuse_navigation = db.Prepare(
      "INSERT INTO refusals(run, visit, time, kind, reason, address, host, "
      "list_line) VALUES(?1, ?2, ?3, 1, ?4, ?5, ?6, ?7)");
  // Requests refused for the same page, host and list line share a row: counts of 3 and then 2
  // give 5, while time and address stay those of the first. A NULL visit never conflicts, since
  // SQLite treats NULLs in a unique index as distinct, so such refusals each get their own row.
  s.refuse_requests = db.Prepare(
      "INSERT INTO refusals(run, visit, time, kind, reason, address, host, "
      "list_line, count) VALUES(?1, ?2, ?3, 2, 1, ?4, ?5, ?6, ?7) "
      "ON CONFLICT(visit, host, list_line) WHERE kind = 2 "
      "DO UPDATE SET count = count + excluded.count");
  // Another run may have told the same grant's end.
  s.parental = db.Prepare(
      "INSERT INTO parental(run, time, action, subject, target, grant_start, "
      "grant_end) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT DO NOTHING");
  // A statement added to Statements has to be listed here too, or its failure to compile goes
  // unnoticed until it is used.
  for (SqliteStatement* statement :
       {&s.begin_run, &s.end_run, &s.run_seen, &s.run_unstored, &s.begin_visit,
        &s.title_visit, &s.end_visit, &s.end_open_visits, &s.visit_unstored,
        &s.note_longest, &s.refuse_navigation, &s.refuse_requests,
        &s.parental}) {
    if (!*statement) return Failed(db);
  }
  statements_ = std::move(statements);
  return {};
}

// The version is read again once the write lock is held, and the loop starts from the higher of
// the two. Called with 1 while the file still says 1, it runs kUpgrades[0]; if another process has
// already reached 2, the loop does nothing and the transaction just commits.
std::string JournalStore::Upgrade(int64_t version) {
  SqliteDatabase& db = database_;
  if (!db.Execute("BEGIN IMMEDIATE")) return Failed(db);
  // Another run may have upgraded it meanwhile.
  int64_t now_version = db.QueryInteger("PRAGMA user_version", -1);
  bool written = now_version >= 0;
  for (int64_t step = std::max(version, now_version);
       written && step < kJournalSchemaVersion; ++step) {
    written = db.Execute(kUpgrades[step - 1]);
  }
  std::string set_version =
      "PRAGMA user_version = " + std::to_string(kJournalSchemaVersion);
  // Written only when it raises the number, so a version set meanwhile by a newer program is not
  // lowered.
  if (written && now_version < kJournalSchemaVersion) {
    written = db.Execute(set_version.c_str());
  }
  if (written && db.Execute("COMMIT")) return {};
  std::string reason = Failed(db);
  db.Execute("ROLLBACK");
  return reason;
}

// A run whose process is gone ended at its last event; so did the visit it
// showed then.
std::string JournalStore::CloseEndedRuns() {
  SqliteDatabase& db = database_;
  // The write lock is taken before the runs are read, so no other process can change them between
  // the check and the updates.
  if (!db.Execute("BEGIN IMMEDIATE")) return Failed(db);
  // Ended runs are collected first, so that the SELECT is finished before the loop below updates
  // the same table.
  struct OpenRun {
    int64_t id;
    int64_t last_seen;
  };
  std::vector<OpenRun> ended;
  {
    SqliteStatement open = db.Prepare(
        "SELECT id, last_seen, boot, process, process_start FROM runs "
        "WHERE ending = 0");
    while (open.Step() == SQLITE_ROW) {
      int64_t id = open.Integer(0);
      RunIdentity identity{open.Text(2), open.Integer(3), open.Integer(4)};
      bool running = options_.is_running ? options_.is_running(identity)
                                         : IsRunning(identity);
      // This process's own row also has an ending of 0 when the store is reopened mid-run. It is
      // skipped whatever the check says, as later events still refer to it.
      if (id == state_.run || running) continue;
      ended.push_back({id, open.Integer(1)});
    }
  }
  bool written = true;
  for (const OpenRun& run : ended) {
    SqliteStatement& end_visits = statements_->end_open_visits;
    // Visits end at the run's last_seen, not at the present time: a run last seen at 5000 and
    // found a day later has its open visits closed at 5000.
    end_visits.Bind(1, run.id).Bind(2, run.last_seen);
    end_visits.Bind(3, static_cast<int64_t>(VisitEnd::kRecovered));
    int result;
    while ((result = end_visits.Step()) == SQLITE_ROW) {
      statements_->note_longest.Bind(1, end_visits.Integer(0));
      // Run stands first so that it is executed even after an earlier failure; the failure stays
      // recorded in `written` and leads to the rollback.
      written = statements_->note_longest.Run() && written;
    }
    // Makes the shared statement ready for the next run's bindings; the result has already been
    // saved for the check that follows.
    end_visits.Reset();
    written = written && result == SQLITE_DONE;
    SqliteStatement end_run = db.Prepare(
        "UPDATE runs SET end_time = last_seen, ending = 2 WHERE id = ?1");
    end_run.Bind(1, run.id);
    written = end_run.Run() && written;
  }
  if (!written || !db.Execute("COMMIT")) {
    std::string reason = Failed(db);
    db.Execute("ROLLBACK");
    return reason;
  }
  return {};
}

// Returns 0 for an unknown visit. That cannot be mistaken for a row, because the ids SQLite
// assigns in these tables start at 1.
int64_t JournalStore::VisitRow(uint64_t visit) const {
  auto found = state_.visits.find(visit);
  return found == state_.visits.end() ? 0 : found->second;
}

void JournalStore::BindVisit(SqliteStatement& statement, int index,
                             uint64_t visit) const {
  if (int64_t row = VisitRow(visit)) {
    statement.Bind(index, row);
  } else {
    statement.BindNull(index);
  }
}

// The line is looked up when the event is written, so it reflects the list as the finder sees it
// then. Without a finder, the stored line is empty.
std::string JournalStore::ListLineOf(const std::string& address) const {
  if (!options_.find_list_line) return {};
  return CutText(options_.find_list_line(address), kJournalAddressLimit);
}

// Starts the run's row with the first event that needs one, so events arriving without a
// RunStarted still have a run. `time` serves as both start and last_seen, and is ignored when a
// run is already open.
bool JournalStore::EnsureRun(int64_t time) {
  if (state_.run != 0) return true;
  SqliteStatement& begin = statements_->begin_run;
  begin.Bind(1, time).Bind(2, options_.identity.boot);
  begin.Bind(3, options_.identity.process).Bind(4, options_.identity.started);
  if (!begin.Run()) return false;
  // Has to be read straight after the insert, before another insert on this connection changes it.
  state_.run = database_.last_insert_id();
  return true;
}

// Returns false when a statement fails, and Write then undoes the whole batch. An event about a
// visit without a known row is not a failure. state_ is changed only after the matching SQL has
// succeeded.
bool JournalStore::Apply(const JournalEvent& event) {
  namespace e = journal_event;
  Statements& s = *statements_;
  if (const auto* started = std::get_if<e::RunStarted>(&event)) {
    // A run without its end, in this process: it ended here.
    if (state_.run != 0) {
      // Ending the old run resets state_, which is what makes the EnsureRun below insert a new row
      // instead of keeping the old one.
      JournalEvent end = e::RunEnded{started->time, 0};
      if (!Apply(end)) return false;
    }
    return EnsureRun(started->time);
  }
  if (const auto* ended = std::get_if<e::RunEnded>(&event)) {
    // An end with no run open still leaves a trace: a row is inserted and closed at the same time,
    // carrying the count of unstored events.
    if (!EnsureRun(ended->time)) return false;
    SqliteStatement& visits = s.end_open_visits;
    visits.Bind(1, state_.run).Bind(2, ended->time);
    visits.Bind(3, static_cast<int64_t>(VisitEnd::kRunEnded));
    int result;
    // One row comes back for each visit closed, and the statement has to be stepped to its end
    // before it counts as done.
    while ((result = visits.Step()) == SQLITE_ROW) {
      s.note_longest.Bind(1, visits.Integer(0));
      if (!s.note_longest.Run()) return false;
    }
    visits.Reset();
    if (result != SQLITE_DONE) return false;
    s.end_run.Bind(1, state_.run).Bind(2, ended->time);
    s.end_run.Bind(3, ended->unstored_events);
    if (!s.end_run.Run()) return false;
    // Forgets the run and its visits together, so a later event begins a new run and cannot reach
    // the closed rows.
    state_ = State{};
    return true;
  }
  if (const auto* running = std::get_if<e::StillRunning>(&event)) {
    if (!EnsureRun(running->time)) return false;
    if (int64_t row = VisitRow(running->visit)) {
      // The event's counts replace the stored ones and are not added, so they have to be running
      // totals.
      s.visit_unstored.Bind(1, row).Bind(2, running->visit_unstored_events);
      if (!s.visit_unstored.Run()) return false;
    }
    s.run_unstored.Bind(1, state_.run).Bind(2, running->run_unstored_events);
    return s.run_unstored.Run();
  }
  if (const auto* begun = std::get_if<e::VisitBegun>(&event)) {
    if (!EnsureRun(begun->time)) return false;
    s.begin_visit.Bind(1, state_.run).Bind(2, begun->time);
    s.begin_visit.Bind(3, JournalAddress(begun->address));
    s.begin_visit.Bind(4, HostOfAddress(begun->address));
    s.begin_visit.Bind(5, begun->unchecked ? 1 : 0);
    if (!s.begin_visit.Run()) return false;
    // Later events name the visit by its number in the event; this entry is what links them to the
    // row.
    state_.visits[begun->visit] = database_.last_insert_id();
    return true;
  }
  if (const auto* titled = std::get_if<e::VisitTitled>(&event)) {
    int64_t row = VisitRow(titled->visit);
    // The beginning of this visit was not written or the visit has already ended, so the title is
    // dropped without failing the batch.
    if (row == 0) return true;
    s.title_visit.Bind(1, row).Bind(2,
                                    CutText(titled->title, kJournalTitleLimit));
    return s.title_visit.Run();
  }
  if (const auto* ended = std::get_if<e::VisitEnded>(&event)) {
    int64_t row = VisitRow(ended->visit);
    // Its beginning was never written: nothing to end.
    if (row == 0) return true;
    SqliteStatement& end = s.end_visit;
    end.Bind(1, row).Bind(2, ended->time);
    end.Bind(3, static_cast<int64_t>(ended->reason));
    end.Bind(4, CutText(ended->title, kJournalTitleLimit));
    end.Bind(5, ended->unstored_events);
    int result = end.Step();
    // -1 marks that no row was updated, because the visit had already been closed. Its duration is
    // then not noted again.
    int64_t duration = result == SQLITE_ROW ? end.Integer(0) : -1;
    while (result == SQLITE_ROW) result = end.Step();
    end.Reset();
    if (result != SQLITE_DONE) return false;
    // Done after the update has succeeded; from here on, events that name this visit find no row.
    state_.visits.erase(ended->visit);
    if (duration < 0) return true;
    s.note_longest.Bind(1, duration);
    return s.note_longest.Run();
  }
  if (const auto* refused = std::get_if<e::NavigationRefused>(&event)) {
    if (!EnsureRun(refused->time)) return false;
    SqliteStatement& insert = s.refuse_navigation;
    insert.Bind(1, state_.run);
    BindVisit(insert, 2, refused->visit);
    insert.Bind(3, refused->time);
    insert.Bind(4, static_cast<int64_t>(refused->reason));
    insert.Bind(5, JournalAddress(refused->address));
    insert.Bind(6, HostOfAddress(refused->address));
    // A line is looked up for block list refusals alone; for other reasons it stays empty, which
    // also saves a possibly slow search.
    insert.Bind(7, refused->reason == RefusalReason::kBlockList
                       ? ListLineOf(refused->address)
                       : std::string());
    return insert.Run();
  }
  if (const auto* refused = std::get_if<e::RequestsRefused>(&event)) {
    if (!EnsureRun(refused->time)) return false;
    SqliteStatement& upsert = s.refuse_requests;
    upsert.Bind(1, state_.run);
    BindVisit(upsert, 2, refused->visit);
    upsert.Bind(3, refused->time).Bind(4, JournalAddress(refused->address));
    upsert.Bind(5, CutText(refused->host, kJournalAddressLimit));
    upsert.Bind(6, ListLineOf(refused->address));
    upsert.Bind(7, refused->count);
    return upsert.Run();
  }
  if (const auto* taken = std::get_if<e::ParentalActionTaken>(&event)) {
    if (!EnsureRun(taken->time)) return false;
    s.parental.Bind(1, state_.run).Bind(2, taken->time);
    s.parental.Bind(3, static_cast<int64_t>(taken->action));
    s.parental.Bind(4, static_cast<int64_t>(taken->subject));
    s.parental.Bind(5, CutText(taken->target, kJournalAddressLimit));
    s.parental.Bind(6, taken->grant_start).Bind(7, taken->grant_end);
    return s.parental.Run();
  }
  // An event type without a branch above is accepted and not stored, so a new type needs its own
  // branch here.
  return true;
}

namespace {

// Detects at compile time whether the event type has a `time` member. Types without one yield 0,
// which cannot raise the maximum that Write keeps.
int64_t TimeOf(const JournalEvent& event) {
  return std::visit(
      [](const auto& e) -> int64_t {
        if constexpr (requires { e.time; }) {
          return e.time;
        } else {
          return 0;
        }
      },
      event);
}

}  // namespace

std::string JournalStore::Write(std::span<const JournalEvent> events) {
  if (!statements_) return "not open";
  SqliteDatabase& db = database_;
  if (!db.Execute("BEGIN IMMEDIATE")) return Failed(db);
  // Rows inserted by a batch that rolls back no longer exist, so the ids noted for them must go
  // too. This copy is what the failure path restores.
  State before = state_;
  bool written = true;
  // The run's last event, for the run that is open when the batch ends.
  int64_t last_seen = 0;
  for (const JournalEvent& event : events) {
    if (!Apply(event)) {
      written = false;
      break;
    }
    // Falls back to 0 when a run ends, so its times do not carry over to the next. For events at
    // 100, a run's end at 120 and a new start at 130, the value is 100, 0 and then 130.
    last_seen = state_.run == 0 ? 0 : std::max(last_seen, TimeOf(event));
  }
  // Skipped for an empty batch and for one that ends with no run open, as RunEnded has already set
  // last_seen itself.
  if (written && state_.run != 0 && last_seen != 0) {
    statements_->run_seen.Bind(1, state_.run).Bind(2, last_seen);
    written = statements_->run_seen.Run();
  }
  if (written && db.Execute("COMMIT")) return {};
  std::string reason = Failed(db);
  db.Execute("ROLLBACK");
  state_ = std::move(before);
  return reason;
}

std::string JournalStore::RemoveDaysBefore(int64_t now, int days) {
  if (!statements_) return "not open";
  // The day of `now` counts as one of the days kept: 180 goes back 179 days, and 1 keeps today
  // alone. The cutoff is the start of a local day, not a multiple of 24 hours before `now`.
  int64_t cutoff = StartOfDay(AddDays(LocalDateOf(now), -(days - 1)));
  SqliteDatabase& db = database_;
  if (!db.Execute("BEGIN IMMEDIATE")) return Failed(db);
  bool written = true;
  // A visit belongs to the day it started, so one that crosses midnight into the first kept day is
  // removed. Runs go by their end instead, and a run still open stays however old it is.
  for (const char* sql :
       {"DELETE FROM visits WHERE start_time < ?1",
        "DELETE FROM refusals WHERE time < ?1",
        "DELETE FROM parental WHERE time < ?1",
        "DELETE FROM runs WHERE ending <> 0 AND end_time < ?1"}) {
    SqliteStatement remove = db.Prepare(sql);
    remove.Bind(1, cutoff);
    // After one deletion fails the others are not run, and the rollback below brings back what was
    // already removed.
    written = written && remove.Run();
  }
  if (!written || !db.Execute("COMMIT")) {
    std::string reason = Failed(db);
    db.Execute("ROLLBACK");
    return reason;
  }
  // The freed pages go back to the file system; a failure here loses
  // nothing.
  db.Execute("PRAGMA incremental_vacuum");
  return {};
}

// Reads through SQLite and not as a plain file, so commits still in the WAL are included. `bytes`
// holds the journal only when the returned reason is empty.
std::string ReadWholeJournal(const std::string& path, std::string& bytes) {
  // lstat does not follow links, so a link to a file that is gone is not reported as "missing".
  if (struct stat info; lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "missing" : std::strerror(errno);
  }
  SqliteDatabase db;
  if (std::string reason = db.Open(path, SqliteDatabase::Access::kReadOnly);
      !reason.empty()) {
    return reason;
  }
  db.Execute("PRAGMA busy_timeout = 10000");
  // A query that fails gives -1 and ends in the same answer as a foreign database. The version is
  // not checked here.
  if (db.QueryInteger("PRAGMA application_id", -1) != kApplicationId) {
    return "not an activity journal of Pipkin";
  }
  return db.ReadWhole(bytes) ? std::string() : Failed(db);
}

}  // namespace pipkin
