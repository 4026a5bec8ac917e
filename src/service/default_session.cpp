/*
 * Reads and sets the session a display manager starts for an account, either in the text of a key
 * file or through AccountsService on the bus, and turns the earlier choice into text that can be
 * kept and parsed again. DefaultSessions passes between these ways, with none for a key the
 * account has not. Nothing here opens a file: callers bring the text and store what comes back.
 */
#include "service/default_session.h"

#include "base/glib_memory.h"

namespace pipkin {
namespace {

constexpr char kSessionKey[] = "Session";
constexpr char kXSessionKey[] = "XSession";
constexpr char kBeforeLockGroup[] = "Before lock";
constexpr char kPlaceKey[] = "Place";
constexpr char kAccountsService[] = "org.freedesktop.Accounts";
constexpr int kCallTimeoutMs = 10'000;

// Empty text gives an empty key file, not null, so an account without a file can get its first
// one. Comments are kept for the text that WriteDefaultSessions gives back.
KeyFilePtr Load(std::string_view text) {
  KeyFilePtr file(g_key_file_new());
  if (!text.empty() &&
      !g_key_file_load_from_data(file.get(), text.data(), text.size(),
                                 G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
    return nullptr;
  }
  return file;
}

// A key that is there but empty gives an empty text, not none, and SetKey writes it back as such;
// none is what removes the key.
std::optional<std::string> Key(GKeyFile* file, const char* group,
                               const char* key) {
  GCharPtr value(g_key_file_get_string(file, group, key, nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

void SetKey(GKeyFile* file, const char* group, const char* key,
            const std::optional<std::string>& value) {
  if (value) {
    g_key_file_set_string(file, group, key, value->c_str());
  } else {
    g_key_file_remove_key(file, group, key, nullptr);
  }
}

std::string ToText(GKeyFile* file) {
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file, &length, nullptr));
  return std::string(data.get(), length);
}

DefaultSessions Read(GKeyFile* file, const char* group) {
  return {Key(file, group, kSessionKey), Key(file, group, kXSessionKey)};
}

void Write(GKeyFile* file, const char* group, const DefaultSessions& sessions) {
  SetKey(file, group, kSessionKey, sessions.session);
  SetKey(file, group, kXSessionKey, sessions.x_session);
}

// A property of the user's; none where this AccountsService lacks it.
std::optional<std::string> UserProperty(GDBusConnection* bus,
                                        const std::string& path,
                                        const char* name) {
  VariantPtr reply(g_dbus_connection_call_sync(
      bus, kAccountsService, path.c_str(), "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.freedesktop.Accounts.User", name),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      nullptr));
  if (!reply) return std::nullopt;
  // The reply wraps the value in a variant. Unwrapping it gives a new reference, which VariantPtr
  // releases.
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  VariantPtr value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
    return std::nullopt;
  }
  std::string text = g_variant_get_string(value.get(), nullptr);
  // AccountsService gives an empty text for a key the user has not.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

DefaultSessions ReadDefaultSessions(std::string_view key_file,
                                    const char* group) {
  KeyFilePtr file = Load(key_file);
  return file ? Read(file.get(), group) : DefaultSessions{};
}

std::string WriteDefaultSessions(std::string_view key_file, const char* group,
                                 const DefaultSessions& sessions) {
  KeyFilePtr file = Load(key_file);
  // What cannot be read as a key file is not kept: the display manager
  // could not read it either.
  if (!file) file.reset(g_key_file_new());
  Write(file.get(), group, sessions);
  return ToText(file.get());
}

std::optional<AccountsServiceUser> FindAccountsServiceUser(
    GDBusConnection* bus, const std::string& account) {
  if (!bus) return std::nullopt;
  VariantPtr found(g_dbus_connection_call_sync(
      bus, kAccountsService, "/org/freedesktop/Accounts", kAccountsService,
      "FindUserByName", g_variant_new("(s)", account.c_str()),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      nullptr));
  if (!found) return std::nullopt;
  const char* path = nullptr;
  g_variant_get(found.get(), "(&o)", &path);
  // The path is borrowed from the reply and copied here. Each property is then a call of its own;
  // one that fails leaves its key none, and the user is still returned.
  AccountsServiceUser user{path, {}};
  user.sessions.session = UserProperty(bus, user.path, kSessionKey);
  user.sessions.x_session = UserProperty(bus, user.path, kXSessionKey);
  return user;
}

bool SetAccountsServiceSessions(GDBusConnection* bus, const std::string& path,
                                const DefaultSessions& sessions) {
  bool set = false;
  // Both calls are made whatever the first one brings, so a method that is lacking does not hinder
  // the other. With session "gnome" and no x_session, SetXSession gets "" and SetSession gets
  // "gnome"; one reply of the two is enough for true.
  for (const auto& [method, value] :
       {std::pair{"SetXSession", &sessions.x_session},
        std::pair{"SetSession", &sessions.session}}) {
    VariantPtr reply(g_dbus_connection_call_sync(
        bus, kAccountsService, path.c_str(), "org.freedesktop.Accounts.User",
        method, g_variant_new("(s)", value->value_or("").c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    set = set || reply != nullptr;
  }
  return set;
}

std::string SessionsBeforeLockText(const SessionsBeforeLock& before) {
  // For place "AccountsService" and session "gnome" alone, the text is the group [Before lock]
  // with Place=AccountsService and Session=gnome, and no XSession line.
  KeyFilePtr file(g_key_file_new());
  g_key_file_set_string(file.get(), kBeforeLockGroup, kPlaceKey,
                        before.place.c_str());
  Write(file.get(), kBeforeLockGroup, before.sessions);
  return ToText(file.get());
}

std::optional<SessionsBeforeLock> ParseSessionsBeforeLock(
    std::string_view text) {
  KeyFilePtr file = Load(text);
  if (!file) return std::nullopt;
  std::optional<std::string> place =
      Key(file.get(), kBeforeLockGroup, kPlaceKey);
  // Without the place it is not known where to put the sessions back, so the text counts as
  // unusable; empty text, which Load accepts, ends here too. Absent session keys are no failure,
  // as they stand for none.
  if (!place) return std::nullopt;
  return SessionsBeforeLock{*place, Read(file.get(), kBeforeLockGroup)};
}

}  // namespace pipkin
