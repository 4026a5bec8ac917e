#ifndef PIPKIN_SERVICE_FAMILY_SERVICE_H_
#define PIPKIN_SERVICE_FAMILY_SERVICE_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "service/journal_batch.h"
#include "service/locked_place.h"
#include "surflog/journal_store.h"
#include "surflog/run_identity.h"
#include "timecontrol/clock.h"

namespace pipkin {

// Who calls: the account, as the bus tells it, and the caller's connection
// (its unique name), to which a parental session is bound.
struct ServiceCaller {
  uid_t uid = 0;
  std::string connection;
  // The calling process, as the bus tells it, kept with its run's journal.
  pid_t pid = 0;
};

// What the service answers; each refusal keeps its reason.
struct ServiceAnswer {
  enum class Error {
    kNone,
    kNotLocked,      // the caller's account keeps its own files
    kNoSuchFile,     // no name of the family's, or missing
    kNoSession,      // a parental session is needed, or it ended
    kNoPassword,     // none is set: only the administrator can set one
    kWrongPassword,  // wait_seconds: before the next try is checked
    kWait,           // wait_seconds: the try was not checked
    kRefused,        // too large, no text, no file of its kind
    kRateLimited,
    kFailed,  // the disk refused it
  };
  Error error = Error::kNone;
  std::string message;
  std::string bytes;  // Read
  // Account: where the account's files and its list's images are.
  std::string directory;
  std::string cache_directory;
  std::string token;  // OpenSession
  std::string path;   // CopyJournal: the copy
  int wait_seconds = 0;
  bool ok() const { return error == Error::kNone; }
};

// The service's logic, without the bus: the only writer of locked
// accounts' family files. Every call serves the caller's own account only,
// and names its file from the fixed table of family files.
class FamilyService {
 public:
  using AccountLookup = std::function<std::optional<LockedAccount>(uid_t)>;

  // A parental session ends after this long without a call.
  static constexpr int64_t kSessionIdleMs = 20 * 60 * 1000;
  // Each account, over all its connections, may make this many calls at
  // once, and this many more each second.
  static constexpr double kCallBurst = 300;
  static constexpr double kCallsPerSecond = 100;
  // Records and journal events have a budget of their own, so that a flood
  // of other calls never costs the parent the record of a run. A run sends
  // a surf log record at its end and a batch of events every few seconds.
  static constexpr double kAppendBurst = 120;
  static constexpr double kAppendsPerSecond = 10;
  // And the journal's events, however they are batched: a run sends at
  // most 300 a minute, and a few runs may be at it.
  static constexpr double kEventBurst = 2048;
  static constexpr double kEventsPerSecond = 20;
  // A journal that has grown to this (180 days of a heavy user are a few
  // tens of megabytes) takes no more events until its past days go: a
  // child's made-up events fill the journal, never the system's disk.
  static constexpr int64_t kJournalMaxBytes = int64_t{256} << 20;
  // Runs of one account whose journals are kept open at once; the oldest
  // is closed for a new one (its rows stay), so that an account's many
  // connections take a bounded share of the service's files.
  static constexpr size_t kOpenJournalsPerAccount = 8;
  // The copy of the journal that the account reads is made again at most
  // this often.
  static constexpr int64_t kJournalCopyIntervalMs = 1000;

  // `sessions_path`, when given, keeps the sessions across a restart of the
  // service (root's alone; on a runtime directory, so that none outlives
  // the bus that named its connection).
  FamilyService(LockedPlaces places, const Clock& clock,
                AccountLookup lookup = LookUpAccountByUid,
                std::string sessions_path = {});

  // Whether the caller's account is locked, and where its files are.
  ServiceAnswer Account(const ServiceCaller& caller);
  ServiceAnswer Read(const ServiceCaller& caller, std::string_view name);
  // kNone when a password is set, kNoPassword otherwise.
  ServiceAnswer HasPassword(const ServiceCaller& caller);
  // A right password opens a session for the caller's connection and gives
  // its token; a wrong one counts, and tries come slower after three.
  ServiceAnswer OpenSession(const ServiceCaller& caller,
                            std::string_view password);
  ServiceAnswer CloseSession(const ServiceCaller& caller,
                             std::string_view token);
  // Replaces a family file whole. The child's own (the favorites) need no
  // session; the rest do.
  ServiceAnswer Write(const ServiceCaller& caller, std::string_view token,
                      std::string_view name, std::string_view bytes);
  // Adds a record to the surf log: the child's runs may add, never shorten.
  ServiceAnswer Append(const ServiceCaller& caller, std::string_view name,
                       std::string_view record);
  ServiceAnswer SetPassword(const ServiceCaller& caller, std::string_view token,
                            std::string_view password);
  // Adds the events of the caller's run to the account's activity journal,
  // which the service alone writes: all of them, or none when one is not
  // an event. Nothing a run sends removes or rewrites another run's rows;
  // the service prunes the days past those kept by itself.
  ServiceAnswer AppendJournal(const ServiceCaller& caller,
                              std::span<const WireEvent> events);
  // Brings the copy of the journal that the account reads (beside its
  // other files) up to what was written; `path` names the copy.
  ServiceAnswer CopyJournal(const ServiceCaller& caller);

  // The connection closed: its sessions end, and what is kept of it goes.
  void ConnectionClosed(const std::string& connection);
  // Ends the sessions idle for longer than kSessionIdleMs.
  void EndIdleSessions();
  // Takes the sessions kept by an earlier run of the service, those whose
  // connections are still `alive`.
  void RestoreSessions(const std::function<bool(const std::string&)>& alive);

  size_t session_count() const { return sessions_.size(); }
  size_t open_journal_count() const { return journals_.size(); }

 private:
  struct Session {
    std::string token;
    uid_t uid = 0;
    int64_t last_use_ms = 0;
  };
  // Calls an account may still make, refilled with time.
  struct Bucket {
    double calls = -1;  // -1: full, at first use
    int64_t last_ms = 0;
  };
  enum class Budget { kCalls, kAppends, kEvents };
  struct AccountBuckets {
    Bucket calls;
    Bucket appends;
    Bucket events;
  };
  enum class Need { kNothing, kSession };
  // The journal of one run: a connection's own rows.
  struct RunJournal {
    std::string account;
    std::unique_ptr<JournalStore> store;
    uint64_t last_use = 0;  // of use_count_
  };
  struct JournalState {
    int64_t written = 0;       // appends so far
    int64_t copied = -1;       // of which the copy holds; -1: none made
    int64_t copied_ms = 0;     // when it was made
    int64_t next_removal = 0;  // when the days past go (seconds)
  };

  static std::optional<LockedAccount> LookUpAccountByUid(uid_t uid);

  // Takes `count` calls of the account's budget; false, taking none, when
  // that is over its rate.
  bool TakeCall(uid_t uid, Budget budget, double count = 1);
  // The caller's locked account, or the refusal of the call: over its
  // rate, not locked, or (for kSession) without the session of `token`.
  std::optional<LockedAccount> LockedAccountOf(const ServiceCaller& caller,
                                               ServiceAnswer& refusal,
                                               Budget budget = Budget::kCalls,
                                               Need need = Need::kNothing,
                                               std::string_view token = {});
  // The caller's run's journal, opened at its first events; null, with
  // why, when it cannot be.
  JournalStore* JournalOf(const ServiceCaller& caller,
                          const LockedAccount& account, std::string& problem);
  bool InSession(const ServiceCaller& caller, std::string_view token);
  void SaveSessions() const;

  LockedPlaces places_;
  const Clock& clock_;
  AccountLookup lookup_;
  std::string sessions_path_;
  std::map<std::string, Session> sessions_;  // by connection
  std::map<uid_t, AccountBuckets> buckets_;
  std::map<std::string, RunJournal> journals_;  // by connection
  // The runs of connections still there that wrote to a journal.
  std::set<std::string> live_runs_;
  const std::string boot_id_ = ThisBootId();
  uint64_t use_count_ = 0;
  std::map<std::string, JournalState> journal_states_;  // by account
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_FAMILY_SERVICE_H_
