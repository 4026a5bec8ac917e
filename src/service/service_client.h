#ifndef PIPKIN_SERVICE_SERVICE_CLIENT_H_
#define PIPKIN_SERVICE_SERVICE_CLIENT_H_

#include <gio/gio.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject_ptr.h"
#include "service/family_service.h"
#include "service/locked_place.h"
#include "surflog/journal_events.h"

namespace pipkin {

// What a run of the program learns at its start about its account.
struct AccountLock {
  enum class Kind {
    kNotLocked,
    kLocked,
    // The account's system place exists but the service does not answer:
    // everything is blocked, and `reason` says why.
    kUnreachable,
  };
  Kind kind = Kind::kNotLocked;
  std::string directory;        // of the family's files, when locked
  std::string cache_directory;  // of the list's images, when locked
  std::string reason;
};

// The program's side of the service: one connection to the system bus,
// and the parental session opened on it. Answers are those of
// FamilyService; a service that cannot be reached fails the call (kFailed,
// with why). Every call waits for its answer.
class ServiceClient {
 public:
  // On the system bus (DBUS_SYSTEM_BUS_ADDRESS, or the system's); one that
  // cannot be reached makes a client whose every call fails.
  static ServiceClient ForSystemBus();
  explicit ServiceClient(GObjectPtr<GDBusConnection> connection,
                         std::string unreachable_reason = {});
  ServiceClient(ServiceClient&&) = default;
  ServiceClient& operator=(ServiceClient&&) = default;
  ~ServiceClient();

  // Whether the account is locked. No service, no answer, or a bus or
  // service that is not the system's (one the account runs itself, named
  // by DBUS_SYSTEM_BUS_ADDRESS) means it is not, unless one of `places`
  // holds a place of the account: the program then blocks everything
  // rather than reading files of the account's own.
  AccountLock FindAccountLock(const std::vector<LockedPlaces>& places);
  AccountLock FindAccountLock() { return FindAccountLock(PlacesToCheck()); }

  // The system's place, and the one PIPKIN_STATE_DIRECTORY names: a
  // variable of the account's may add a place that locks it, never take
  // the system's away (a test's service keeps its state there).
  static std::vector<LockedPlaces> PlacesToCheck();

  ServiceAnswer Read(std::string_view name);
  // kNone when a password is set.
  ServiceAnswer HasPassword();
  // Opens the parental session, which later writes use; a wrong or early
  // try gives kWrongPassword or kWait with the seconds to wait.
  ServiceAnswer OpenSession(std::string_view password);
  void CloseSession();
  bool in_session() const { return !token_.empty(); }
  ServiceAnswer Write(std::string_view name, std::string_view bytes);
  ServiceAnswer Append(std::string_view name, std::string_view record);
  ServiceAnswer SetPassword(std::string_view password);
  // Safe on another thread than the rest: it reads nothing the others
  // change once the account's lock is known.
  ServiceAnswer AppendJournal(std::span<const JournalEvent> events);
  // The readable copy of the journal brought up to date; `path` names it.
  ServiceAnswer CopyJournal();
  // Seconds until the service checks the next try, as its last answer to
  // a try said.
  int SecondsToWait() const;

 private:
  // Empty when the bus is run by root or the system bus's own account and
  // the service's name is root's; else why the answers are not the
  // service's.
  std::string Distrust();
  // The reply, or none with `answer` telling why.
  GVariant* Call(const char* method, GVariant* parameters, const char* reply,
                 ServiceAnswer& answer, int timeout_ms);

  GObjectPtr<GDBusConnection> connection_;
  std::string unreachable_reason_;
  std::string token_;
  // When the service checks the next try (steady clock, microseconds).
  int64_t next_try_us_ = 0;
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_SERVICE_CLIENT_H_
