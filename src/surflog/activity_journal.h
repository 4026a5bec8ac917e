#ifndef PIPKIN_SURFLOG_ACTIVITY_JOURNAL_H_
#define PIPKIN_SURFLOG_ACTIVITY_JOURNAL_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "addresscontrol/grants.h"
#include "base/timer.h"
#include "storage/family_store.h"
#include "surflog/journal_events.h"
#include "surflog/journal_store.h"
#include "surflog/journal_writer.h"
#include "timecontrol/clock.h"

namespace pipkin {

// How many events one page may add to the journal in a minute, and all
// pages together; the rest are counted on the visit, not stored.
inline constexpr int kJournalEventsPerPageMinute = 30;
inline constexpr int kJournalEventsPerMinute = 300;

// The journal among the family's files, with the lines that refused
// addresses found in the family's block list.
JournalStore::Options FamilyJournalOptions(const FamilyStore& family_files);

// Counts events by key within the clock's minute.
class EventBudget {
 public:
  EventBudget(int per_key, int overall)
      : per_key_(per_key), overall_(overall) {}

  // False when `key`, or everything together, has had its share of the
  // minute of `now`.
  bool Take(const std::string& key, int64_t now);

 private:
  int per_key_;
  int overall_;
  int64_t minute_ = -1;
  int taken_ = 0;
  std::unordered_map<std::string, int> taken_by_key_;
};

// The parent's record of what happened in the browser, run by run: which
// pages were shown and for how long, what was refused and why, and what
// the parent switched. Called on the user-interface thread, where each
// call only queues; the file is written by a JournalWriter.
//
// A visit is a page the engine committed in the window's main frame, with
// the address the engine committed: frames, fragments and history entries
// a script makes are none, and nor is a page the engine made itself (an
// error page, about:blank). It lasts until another page replaces it, the
// time control hides it or the run ends; a run that ends without closing
// is closed at the next start at its last event, which is at most a minute
// old while the browser runs.
class ActivityJournal {
 public:
  ActivityJournal(JournalStore::Options store, const Clock& clock,
                  int retention_days = kJournalRetentionDays);
  // Sends its events to `sink`; the parent reads them at `path`.
  ActivityJournal(std::unique_ptr<JournalSink> sink, std::string path,
                  const Clock& clock,
                  int retention_days = kJournalRetentionDays);
  ActivityJournal(const ActivityJournal&) = delete;
  ActivityJournal& operator=(const ActivityJournal&) = delete;

  void StartRun();
  // Ends the visit and the run, and waits a moment for the writer: the
  // program ends right after.
  void EndRun();

  // The main frame committed `address`. `unchecked`: while the parent had
  // the address control off.
  void PageCommitted(const std::string& address, bool unchecked);
  void PageTitleChanged(const std::string& title);
  // The page is no longer shown: hidden, or replaced by one of the
  // engine's own.
  void PageLeft(VisitEnd reason);

  void NavigationRefused(const std::string& address, RefusalReason reason);
  // `count` requests of the page shown to `host` were refused by the block
  // list; `address` is one of them.
  void RequestsRefused(const std::string& host, const std::string& address,
                       int64_t count);
  void ParentalActionTaken(ParentalAction action);
  // "Ask a parent" was answered: `refused_address` the page the child asked
  // for, empty for time on the break panel.
  void ParentAsked(const std::string& refused_address, bool granted);
  // The parent allowed what `grant` says; `for_good`: as an "@@" line of
  // the list, which has no end.
  void GrantGiven(const Grant& grant, bool for_good = false);
  // `grant` ended at its own end, told by each run that sees it end and
  // kept once; or `by_parent`, at "End now".
  void GrantEnded(const Grant& grant, bool by_parent);

  // Runs once a minute; tests call it themselves.
  void NoteStillRunning();

  // Waits until what was recorded is written; false after `timeout`.
  bool Flush(std::chrono::milliseconds timeout) {
    return writer_.Flush(timeout);
  }
  const std::string& path() const { return writer_.path(); }
  // Why the journal could not be opened or written in this run; none while
  // all went well.
  std::optional<std::string> problem() const { return writer_.problem(); }

 private:
  struct Visit {
    uint64_t token = 0;
    std::string title;
    bool title_stored = false;
    int64_t unstored_events = 0;
    // Hosts whose refused requests already have their row for this page.
    std::unordered_set<std::string> refused_hosts;
  };

  int64_t Now() const;
  // False, counting it, when the event is over the page's bound.
  bool TakeBudget(const std::string& key, int64_t now);
  void CountUnstored();
  std::string PageKey() const;
  void EndVisit(VisitEnd reason, int64_t now);

  const Clock& clock_;
  JournalWriter writer_;
  EventBudget budget_;
  std::optional<Visit> visit_;
  uint64_t next_token_ = 1;
  int64_t run_unstored_events_ = 0;
  Timer still_running_;
};

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_ACTIVITY_JOURNAL_H_
