/*
 * Decides calls on a locked account's files, password and journal. Apart from CloseSession, a call
 * pays from its account's rate budget, must come from a locked account and, for the parents'
 * changes, needs an open session; then LockedPlaces, the verifier's store or a JournalStore does
 * the work. Budgets are kept by uid and journal counters by account, so they outlast a connection,
 * while sessions and open journals end with it. No lock guards these maps, so calls must come one
 * at a time.
 */
#include "service/family_service.h"

#include <sodium.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "addresscontrol/blocking_line.h"
#include "service/parental_password.h"
#include "service/password_attempts.h"
#include "storage/save_files.h"
#include "storage/settings_store.h"
#include "storage/text_line_file.h"
#include "surflog/run_identity.h"

namespace pipkin {
namespace {

using Error = ServiceAnswer::Error;

// In hex this makes 64 characters, the length RestoreSessions demands of a stored token.
constexpr size_t kTokenBytes = 32;
constexpr int64_t kDaySeconds = 24 * 60 * 60;

ServiceAnswer Refusal(Error error, std::string message) {
  ServiceAnswer answer;
  answer.error = error;
  answer.message = std::move(message);
  return answer;
}

// The hex buffer has one byte more than the 64 digits, for the NUL that sodium_bin2hex writes. Hex
// digits also keep tabs and line ends out of the token, which the sessions file uses to part its
// fields.
std::string NewToken() {
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[kTokenBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// sodium_memcmp takes a time that does not depend on where the bytes differ, but it needs equal
// lengths, so the sizes are compared first. Two empty tokens do not match: a call without a token
// has no session.
bool SameToken(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() &&
         sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The clock is kept by reference and must outlive the service. sodium_init gives 1 when it was
// done before, which is no failure; a negative result empties the path, and SaveSessions and
// RestoreSessions then leave the disk alone.
FamilyService::FamilyService(LockedPlaces places, const Clock& clock,
                             AccountLookup lookup, std::string sessions_path)
    : places_(std::move(places)),
      clock_(clock),
      lookup_(std::move(lookup)),
      sessions_path_(std::move(sessions_path)) {
  // Tokens come from libsodium's generator.
  if (sodium_init() < 0) sessions_path_.clear();
}

std::optional<LockedAccount> FamilyService::LookUpAccountByUid(uid_t uid) {
  return LookUpAccount(uid);
}

// A bucket refills with the time passed, up to its burst, and pays `count` or nothing. With 248 in
// the events bucket a count of 300 is refused; 2.6 seconds later, at 20 a second, 52 more have
// come and it passes. A count above the burst can never pass.
bool FamilyService::TakeCall(uid_t uid, Budget budget, double count) {
  int64_t now = clock_.UnixMilliseconds();
  AccountBuckets& buckets = buckets_[uid];
  struct Limits {
    Bucket* bucket;
    double burst;
    double rate;
  };
  Limits limits =
      budget == Budget::kCalls
          ? Limits{&buckets.calls, kCallBurst, kCallsPerSecond}
      : budget == Budget::kAppends
          ? Limits{&buckets.appends, kAppendBurst, kAppendsPerSecond}
          : Limits{&buckets.events, kEventBurst, kEventsPerSecond};
  Bucket& bucket = *limits.bucket;
  double burst = limits.burst;
  double rate = limits.rate;
  // Only a bucket not yet used is negative, since a count is taken only when it is covered.
  if (bucket.calls < 0) {
    bucket.calls = burst;
    bucket.last_ms = now;
  }
  // A clock set back gives nothing back.
  int64_t elapsed = std::max<int64_t>(now - bucket.last_ms, 0);
  bucket.calls = std::min(burst, bucket.calls + elapsed * rate / 1000.0);
  // Moved even when the clock went back or the call is refused: refilling then goes on from the
  // new time instead of waiting for the old one to come round. Fractions stay in the double, so
  // frequent calls lose nothing.
  bucket.last_ms = now;
  if (bucket.calls < count) return false;
  bucket.calls -= count;
  return true;
}

// The budget is charged before the account is looked up, so refused calls cost as much as served
// ones. When nothing is returned, `refusal` holds the whole answer and the caller passes it on as
// it is.
std::optional<LockedAccount> FamilyService::LockedAccountOf(
    const ServiceCaller& caller, ServiceAnswer& refusal, Budget budget,
    Need need, std::string_view token) {
  if (!TakeCall(caller.uid, budget)) {
    refusal = Refusal(Error::kRateLimited, "too many calls; try again later");
    return std::nullopt;
  }
  std::optional<LockedAccount> account = lookup_(caller.uid);
  if (!account || !places_.IsLocked(account->name)) {
    refusal = Refusal(Error::kNotLocked, "this account is not locked");
    return std::nullopt;
  }
  if (need == Need::kSession && !InSession(caller, token)) {
    refusal = Refusal(Error::kNoSession, "a parental session is needed");
    return std::nullopt;
  }
  return account;
}

// More than a question: it erases a session that has run out and renews one that matches. The
// limit itself still counts, so a session last used at 0 ms holds at 1,200,000 ms and ends at
// 1,200,001.
bool FamilyService::InSession(const ServiceCaller& caller,
                              std::string_view token) {
  auto it = sessions_.find(caller.connection);
  if (it == sessions_.end()) return false;
  Session& session = it->second;
  int64_t now = clock_.UnixMilliseconds();
  if (now - session.last_use_ms > kSessionIdleMs) {
    sessions_.erase(it);
    // Saved at once, as a restored session starts with a fresh idle time: left in the file, this
    // one would come back after a restart.
    SaveSessions();
    return false;
  }
  // A wrong token leaves the session standing but does not renew it.
  if (session.uid != caller.uid || !SameToken(session.token, token)) {
    return false;
  }
  session.last_use_ms = now;
  return true;
}

ServiceAnswer FamilyService::Account(const ServiceCaller& caller) {
  ServiceAnswer answer;
  std::optional<LockedAccount> account = LockedAccountOf(caller, answer);
  if (!account) return answer;
  answer.directory = places_.AccountDirectory(account->name);
  answer.cache_directory = places_.CacheDirectory(account->name);
  return answer;
}

// Needs no session, whoever may write the file. A missing file and an unknown name both give
// kNoSuchFile; a file that is there but cannot be read gives kFailed.
ServiceAnswer FamilyService::Read(const ServiceCaller& caller,
                                  std::string_view name) {
  ServiceAnswer answer;
  std::optional<LockedAccount> account = LockedAccountOf(caller, answer);
  if (!account) return answer;
  const LockedFile* file = FindLockedFile(name);
  if (!file) return Refusal(Error::kNoSuchFile, "no family file of that name");
  FileBytes read = places_.Read(account->name, *file);
  switch (read.status) {
    case ReadStatus::kRead:
      answer.bytes = std::move(read.bytes);
      return answer;
    case ReadStatus::kMissing:
      return Refusal(Error::kNoSuchFile,
                     std::string(file->name) + " is missing");
    case ReadStatus::kUnreadable:
      break;
  }
  return Refusal(
      Error::kFailed,
      DescribeUnreadable(places_.FilePath(account->name, *file), read.reason));
}

ServiceAnswer FamilyService::HasPassword(const ServiceCaller& caller) {
  ServiceAnswer answer;
  std::optional<LockedAccount> account = LockedAccountOf(caller, answer);
  if (!account) return answer;
  SettingsStore verifier(places_.VerifierPath(account->name));
  if (!ParentalPassword(verifier).HasPassword()) {
    return Refusal(Error::kNoPassword,
                   "no parental password is set for this account");
  }
  return answer;
}

ServiceAnswer FamilyService::OpenSession(const ServiceCaller& caller,
                                         std::string_view password) {
  ServiceAnswer answer;
  std::optional<LockedAccount> account = LockedAccountOf(caller, answer);
  if (!account) return answer;
  SettingsStore verifier(places_.VerifierPath(account->name));
  PasswordAttempts attempts(verifier, clock_);
  // Asked before the password is looked at, so a try made during the wait is not verified and
  // tells nothing about the password, not even a right one.
  if (int wait = attempts.SecondsToWait(); wait > 0) {
    answer = Refusal(Error::kWait, "wait before the next try");
    answer.wait_seconds = wait;
    return answer;
  }
  ParentalPassword parental(verifier);
  if (!parental.HasPassword()) {
    return Refusal(Error::kNoPassword,
                   "no parental password is set for this account");
  }
  if (!parental.VerifyPassword(password)) {
    attempts.RecordWrong();
    answer = Refusal(Error::kWrongPassword, "wrong password");
    // Asked again after RecordWrong, so that the answer carries the wait this very try has brought
    // about.
    answer.wait_seconds = attempts.SecondsToWait();
    return answer;
  }
  attempts.RecordRight();
  // A connection has one session: opening again replaces the token, and the earlier one stops
  // working.
  Session& session = sessions_[caller.connection];
  session.token = NewToken();
  session.uid = caller.uid;
  session.last_use_ms = clock_.UnixMilliseconds();
  SaveSessions();
  answer.token = session.token;
  return answer;
}

// Goes round LockedAccountOf but still pays for the call. The answer is ok even when no session
// matched, so closing twice does no harm; a wrong token closes nothing.
ServiceAnswer FamilyService::CloseSession(const ServiceCaller& caller,
                                          std::string_view token) {
  ServiceAnswer answer;
  if (!TakeCall(caller.uid, Budget::kCalls)) {
    return Refusal(Error::kRateLimited, "too many calls; try again later");
  }
  if (InSession(caller, token)) {
    sessions_.erase(caller.connection);
    SaveSessions();
  }
  return answer;
}

ServiceAnswer FamilyService::Write(const ServiceCaller& caller,
                                   std::string_view token,
                                   std::string_view name,
                                   std::string_view bytes) {
  // Looked up before the account is checked, because the entry decides whether a session is
  // needed: pref.txt needs none, buffer/buf3.log does. An unknown name asks for none either, but
  // is refused only after the account's own checks.
  const LockedFile* file = FindLockedFile(name);
  bool parents = file && file->writer == LockedFile::Writer::kParent;
  ServiceAnswer answer;
  std::optional<LockedAccount> account =
      LockedAccountOf(caller, answer, Budget::kCalls,
                      parents ? Need::kSession : Need::kNothing, token);
  if (!account) return answer;
  if (!file) return Refusal(Error::kNoSuchFile, "no family file of that name");
  // Checked before anything is written, so refused bytes leave the stored file as it was.
  if (std::string problem = CheckLockedContent(*file, bytes);
      !problem.empty()) {
    return Refusal(Error::kRefused, std::string(file->name) + ": " + problem);
  }
  if (std::string problem = places_.Write(*account, *file, bytes);
      !problem.empty()) {
    return Refusal(Error::kFailed, problem);
  }
  // Compiled only after the list is stored, from the saved state. A failure here fills the message
  // while the error stays kNone, so callers must judge by ok() and not by an empty message.
  if (file->name == kLockedListName) {
    // Saved is saved: a list whose image could not be made is still the
    // list in force, and the account's processes say why it blocks.
    answer.message = places_.CompileListImage(*account);
  }
  return answer;
}

ServiceAnswer FamilyService::Append(const ServiceCaller& caller,
                                    std::string_view name,
                                    std::string_view record) {
  ServiceAnswer answer;
  std::optional<LockedAccount> account =
      LockedAccountOf(caller, answer, Budget::kAppends);
  if (!account) return answer;
  const LockedFile* file = FindLockedFile(name);
  // The test is on the kind, not the name: the parents' text files are known names too, but
  // appending would change them without a session.
  if (!file || file->kind != LockedFile::Kind::kSurfLog) {
    return Refusal(Error::kNoSuchFile, "records go to the surf log alone");
  }
  if (std::string problem = CheckSurfLogRecord(record); !problem.empty()) {
    return Refusal(Error::kRefused, problem);
  }
  if (std::string problem = places_.AppendSurfLog(*account, record);
      !problem.empty()) {
    return Refusal(Error::kFailed, problem);
  }
  return answer;
}

// Since a session is needed and OpenSession refuses while no password is set, this can change a
// password but not set the first one.
ServiceAnswer FamilyService::SetPassword(const ServiceCaller& caller,
                                         std::string_view token,
                                         std::string_view password) {
  ServiceAnswer answer;
  std::optional<LockedAccount> account =
      LockedAccountOf(caller, answer, Budget::kCalls, Need::kSession, token);
  if (!account) return answer;
  SettingsStore verifier(places_.VerifierPath(account->name));
  if (!ParentalPassword(verifier).StorePassword(password)) {
    return Refusal(Error::kFailed, "the password could not be saved");
  }
  return answer;
}

// Gives the open store of this connection, or makes room and opens one. The pointer belongs to
// journals_ and holds only until the entry is erased, so it must not be kept past the call.
JournalStore* FamilyService::JournalOf(const ServiceCaller& caller,
                                       const LockedAccount& account,
                                       std::string& problem) {
  auto found = journals_.find(caller.connection);
  // A connection is one run of one account; another account's would be a
  // bus that reuses names, which none does.
  if (found != journals_.end() && found->second.account == account.name &&
      found->second.store->is_open()) {
    found->second.last_use = ++use_count_;
    return found->second.store.get();
  }
  std::vector<std::map<std::string, RunJournal>::iterator> accounts;
  for (auto it = journals_.begin(); it != journals_.end(); ++it) {
    if (it->second.account == account.name) accounts.push_back(it);
  }
  // With eight open, the one with the lowest last_use goes and seven stay beside the new one. The
  // count is of uses, not time, so there are no ties. The closed run stays in live_runs_ and its
  // next events open its journal again.
  if (accounts.size() >= kOpenJournalsPerAccount) {
    journals_.erase(
        *std::min_element(accounts.begin(), accounts.end(), [](auto a, auto b) {
          return a->second.last_use < b->second.last_use;
        }));
  }
  if (problem = places_.PrepareJournal(account); !problem.empty()) {
    return nullptr;
  }
  // Only the service reads the account's list for the lines that refused.
  auto finder = std::make_shared<BlockingLineFinder>(
      places_.FilePath(account.name, *FindLockedFile(kLockedListName)));
  // A run is its connection, which the bus names once per boot: the
  // service sees no process of the account's (its /proc shows its own
  // alone), and the bus tells it when a connection closes. After a restart
  // of the service the runs it knew are taken as ended, at their last
  // event, and a run that goes on starts again.
  std::string run_name = boot_id_ + " " + caller.connection;
  // Entered before the store opens, so that this run counts as live if the store asks meanwhile.
  // Only ConnectionClosed takes it out.
  live_runs_.insert(run_name);
  auto store = std::make_unique<JournalStore>(JournalStore::Options{
      places_.JournalPath(account.name),
      [finder](const std::string& address) { return finder->Find(address); },
      RunIdentity{run_name, caller.pid, 0},
      [this](const RunIdentity& identity) {
        // The boot member carries the whole run name, boot id and connection, and is matched as
        // such. The lambda holds `this`, so the service must stay where it is while stores are
        // open.
        return live_runs_.contains(identity.boot);
      }});
  // A store that did not open is not kept in journals_, so the next batch tries again.
  if (problem = store->Open(); !problem.empty()) return nullptr;
  RunJournal& run = journals_[caller.connection];
  run.account = account.name;
  run.store = std::move(store);
  run.last_use = ++use_count_;
  return run.store.get();
}

ServiceAnswer FamilyService::AppendJournal(const ServiceCaller& caller,
                                           std::span<const WireEvent> events) {
  ServiceAnswer answer;
  std::optional<LockedAccount> account =
      LockedAccountOf(caller, answer, Budget::kAppends);
  if (!account) return answer;
  if (events.size() > kJournalBatchMaxEvents) {
    return Refusal(Error::kRefused, "too many events in one call");
  }
  int64_t now = clock_.UnixMilliseconds() / 1000;
  // Nothing older than the days kept, nor from a clock far ahead.
  int64_t earliest = now - int64_t{kJournalRetentionDays} * kDaySeconds;
  int64_t latest = now + kDaySeconds;
  // All events are decoded before the first is written; one bad event thus refuses the batch with
  // nothing stored. The message counts from 1, so index 0 is named event 1.
  std::vector<JournalEvent> decoded(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    if (std::string problem = FromWire(events[i], earliest, latest, decoded[i]);
        !problem.empty()) {
      return Refusal(Error::kRefused,
                     "event " + std::to_string(i + 1) + ": " + problem);
    }
  }
  // The second charge, after the one append: by now the batch is known to be good, so a malformed
  // one costs no events.
  if (!TakeCall(caller.uid, Budget::kEvents,
                static_cast<double>(decoded.size()))) {
    return Refusal(Error::kRateLimited, "too many events; try again later");
  }
  std::string problem;
  JournalStore* store = JournalOf(caller, *account, problem);
  if (!store) return Refusal(Error::kFailed, "the journal: " + problem);
  // Once a day the days past those kept go, a full journal's first: it
  // takes events again as they do.
  JournalState& state = journal_states_[account->name];
  if (now >= state.next_removal) {
    // Set before the removal is tried, so a failing one is repeated a day later and not at each
    // batch. It starts at 0, which makes the first batch after a restart prune. A failure only
    // fills the message; the events are still written.
    state.next_removal = now + kDaySeconds;
    if (std::string removal =
            store->RemoveDaysBefore(now, kJournalRetentionDays);
        !removal.empty()) {
      answer.message = "the journal's past days stay: " + removal;
    }
  }
  // Measured after the removal, so that space just freed counts.
  if (places_.JournalBytes(account->name) >= kJournalMaxBytes) {
    return Refusal(Error::kRefused,
                   "the journal is full until its past days go");
  }
  if (problem = store->Write(decoded); !problem.empty()) {
    return Refusal(Error::kFailed, "the journal: " + problem);
  }
  // Counted only once written; CopyJournal compares this number with its own to see whether there
  // is anything new.
  ++state.written;
  return answer;
}

ServiceAnswer FamilyService::CopyJournal(const ServiceCaller& caller) {
  ServiceAnswer answer;
  std::optional<LockedAccount> account = LockedAccountOf(caller, answer);
  if (!account) return answer;
  JournalState& state = journal_states_[account->name];
  int64_t now = clock_.UnixMilliseconds();
  // Set before the early returns, so every ok answer names the copy, also when none was made now.
  answer.path = places_.ReadableJournalPath(account->name);
  // A copy is a whole journal's worth of writing: the account's calls
  // cannot make more than one a second, nor one of nothing new.
  if (state.copied == state.written && state.copied >= 0) return answer;
  // Still an ok answer, though the copy may lack the newest events. With 5 copied and 6 written, a
  // call 400 ms after the last copy returns the old one; from 1000 ms on it is made anew.
  if (state.copied >= 0 && now - state.copied_ms < kJournalCopyIntervalMs) {
    return answer;
  }
  if (std::string problem = places_.CopyJournal(*account); !problem.empty()) {
    return Refusal(Error::kFailed, problem);
  }
  // Reached only after a good copy: a failed one leaves both marks, so the next call tries again
  // at once.
  state.copied = state.written;
  state.copied_ms = now;
  return answer;
}

void FamilyService::ConnectionClosed(const std::string& connection) {
  // The run's rows stay as they are; the next run closes it at its last
  // event.
  journals_.erase(connection);
  // The name must be built just as in JournalOf, or the run would count as live for good. Budgets
  // are left alone, so connecting anew does not refill them.
  live_runs_.erase(boot_id_ + " " + connection);
  if (sessions_.erase(connection) > 0) SaveSessions();
}

// InSession ends a session only when its connection calls again; this one also finds those that
// have gone quiet, by the same limit.
void FamilyService::EndIdleSessions() {
  int64_t now = clock_.UnixMilliseconds();
  size_t before = sessions_.size();
  std::erase_if(sessions_, [now](const auto& entry) {
    return now - entry.second.last_use_ms > kSessionIdleMs;
  });
  if (sessions_.size() != before) SaveSessions();
}

// One line a session: connection, uid, token. The time of last use is not
// kept: a restored session counts as used at the restart.
void FamilyService::SaveSessions() const {
  if (sessions_path_.empty()) return;
  std::string text;
  for (const auto& [connection, session] : sessions_) {
    text += connection + "\t" + std::to_string(session.uid) + "\t" +
            session.token + "\n";
  }
  // The file holds usable tokens, hence the mode that lets its owner alone read it.
  ReplaceFileBytes(sessions_path_, text, 0600);
}

// Must run before any session is opened, as each save replaces the whole file and would drop those
// not yet taken over. A missing or unreadable file simply restores none.
void FamilyService::RestoreSessions(
    const std::function<bool(const std::string&)>& alive) {
  if (sessions_path_.empty()) return;
  FileBytes read = ReadRegularFile(sessions_path_, 1 << 20);
  if (read.status != ReadStatus::kRead) return;
  std::istringstream lines(read.bytes);
  std::string line;
  int64_t now = clock_.UnixMilliseconds();
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string connection, uid, token;
    if (!std::getline(fields, connection, '\t') ||
        !std::getline(fields, uid, '\t') || !std::getline(fields, token) ||
        token.size() != kTokenBytes * 2 || !alive(connection)) {
      continue;
    }
    char* end = nullptr;
    unsigned long number = std::strtoul(uid.c_str(), &end, 10);
    // strtoul stops at the first character that is no digit, so 1000x is skipped. An empty field
    // also leaves `end` at the closing NUL and needs its own test, or it would pass as uid 0.
    if (uid.empty() || *end != '\0') continue;
    sessions_[connection] = Session{token, static_cast<uid_t>(number), now};
  }
  // Writes back what was taken, so that lines of closed connections and malformed ones leave the
  // file.
  SaveSessions();
}

}  // namespace pipkin
