#ifndef PIPKIN_SERVICE_DEFAULT_SESSION_H_
#define PIPKIN_SERVICE_DEFAULT_SESSION_H_

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

namespace pipkin {

// What a display manager starts for an account that chooses nothing at its
// login: "Session" is GDM's key, "XSession" LightDM's (an older
// AccountsService knows the second alone). None: the account has no key.
struct DefaultSessions {
  std::optional<std::string> session;
  std::optional<std::string> x_session;
  bool operator==(const DefaultSessions&) const = default;
};

// The keys of a key file's `group`: "User" of AccountsService's users
// file, "Desktop" of ~/.dmrc (which has "Session" alone). Text that is no
// key file has none.
DefaultSessions ReadDefaultSessions(std::string_view key_file,
                                    const char* group);
// The key file's text with those keys set, or removed where none, and
// everything else in it as it was.
std::string WriteDefaultSessions(std::string_view key_file, const char* group,
                                 const DefaultSessions& sessions);

// The account's user of AccountsService on `bus`: its object path, and its
// sessions as AccountsService has them. None where AccountsService does not
// answer.
struct AccountsServiceUser {
  std::string path;
  DefaultSessions sessions;
};
std::optional<AccountsServiceUser> FindAccountsServiceUser(
    GDBusConnection* bus, const std::string& account);
// Sets both of the user's keys (an empty text for none, as AccountsService
// takes it); false when it took neither.
bool SetAccountsServiceSessions(GDBusConnection* bus, const std::string& path,
                                const DefaultSessions& sessions);

// What the sessions were before the lock, and where they were set, kept by
// the administrator's command until the unlock puts them back.
struct SessionsBeforeLock {
  // "AccountsService", or the path of the file that was changed.
  std::string place;
  DefaultSessions sessions;
  bool operator==(const SessionsBeforeLock&) const = default;
};
std::string SessionsBeforeLockText(const SessionsBeforeLock& before);
std::optional<SessionsBeforeLock> ParseSessionsBeforeLock(
    std::string_view text);

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_DEFAULT_SESSION_H_
