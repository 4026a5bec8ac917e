#ifndef PIPKIN_SURFLOG_JOURNAL_STORE_H_
#define PIPKIN_SURFLOG_JOURNAL_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "surflog/journal_events.h"
#include "surflog/journal_sink.h"
#include "surflog/run_identity.h"
#include "surflog/sqlite_database.h"

namespace pipkin {

// The version of the journal's tables, kept in the file (user_version).
inline constexpr int64_t kJournalSchemaVersion = 2;
// How many days of the journal are kept by default.
inline constexpr int kJournalRetentionDays = 180;

// The whole journal at `path` as the bytes of one file, what its WAL holds
// included: for moving it where another account keeps it, which a copy of
// its file alone would not do. Empty, or why not ("missing" when there is
// no file).
std::string ReadWholeJournal(const std::string& path, std::string& bytes);

// The journal's file: an SQLite database in WAL mode, of which this is the
// one writer of this process. Not thread-safe; the journal's writer thread
// owns it.
class JournalStore : public JournalSink {
 public:
  struct Options {
    std::string path;
    // Which line of the block list refuses `address`; empty when none
    // does (any more). May be slow: it runs on the writer's thread.
    std::function<std::string(const std::string& address)> find_list_line;
    // The run this process writes.
    RunIdentity identity = ThisProcessIdentity();
    // Whether the run of an identity is still going; IsRunning when none is
    // given, for a writer that can see every run's process.
    std::function<bool(const RunIdentity&)> is_running = {};
  };

  explicit JournalStore(Options options);
  JournalStore(const JournalStore&) = delete;
  JournalStore& operator=(const JournalStore&) = delete;
  ~JournalStore() override;

  // Opens the file, making it when it is missing, and closes each run that
  // ended without closing (its process is gone) at its last event: so are
  // its open visits. Empty when it is ready to write, else why not: it is
  // then left closed, and a file that is not a journal of this program, or
  // one of a later version, is left as it is.
  std::string Open() override;
  bool is_open() const override { return database_.is_open(); }
  void Close();

  // Writes the events in one transaction: all of them or, with the reason
  // returned, none.
  std::string Write(std::span<const JournalEvent> events) override;

  // Removes what happened before the local day `days` - 1 days before the
  // day of `now`. Empty when done, else why not.
  std::string RemoveDaysBefore(int64_t now, int days) override;

 private:
  struct Statements;
  struct State {
    int64_t run = 0;  // the row of this process's run; 0: none yet
    std::unordered_map<uint64_t, int64_t> visits;  // open visits' rows
  };

  std::string Prepare();
  // Brings the tables of journal version `version` to this one's.
  std::string Upgrade(int64_t version);
  std::string CloseEndedRuns();
  bool Apply(const JournalEvent& event);
  bool EnsureRun(int64_t time);
  int64_t VisitRow(uint64_t visit) const;
  // The visit's row, or NULL for a page whose row was never written.
  void BindVisit(SqliteStatement& statement, int index, uint64_t visit) const;
  std::string ListLineOf(const std::string& address) const;

  Options options_;
  SqliteDatabase database_;
  std::unique_ptr<Statements> statements_;
  State state_;
};

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_STORE_H_
