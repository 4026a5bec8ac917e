/*
 * Sends each request to the service as one blocking D-Bus call and turns the reply or the error
 * into a ServiceAnswer. FindAccountLock belongs first: it asks about the account, checks who runs
 * the bus and the service, and drops the connection when they are not the system's, after which
 * every call fails with that reason. OpenSession then stores the token that Write and SetPassword
 * send along, until CloseSession or the destructor gives it up. Read and the two appending calls
 * carry no token.
 */
#include "service/service_client.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "base/glib_memory.h"
#include "service/bus_protocol.h"
#include "service/journal_batch.h"

namespace pipkin {
namespace {

using Error = ServiceAnswer::Error;

// A call answers within moments; a save of a long list waits for its
// image to be compiled.
constexpr int kCallTimeoutMs = 10'000;
constexpr int kSaveTimeoutMs = 120'000;

// The bytes are copied into the variant. The result is a floating reference that the "@ay" of a
// caller's g_variant_new takes over, so callers do not free it.
GVariant* BytesVariant(std::string_view bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(),
                                   bytes.size(), 1);
}

// Empty when LookUpAccount finds nothing; FindAccountLock then matches no place.
std::string OwnAccountName() {
  std::optional<LockedAccount> account = LookUpAccount(getuid());
  return account ? account->name : std::string();
}

// The system bus runs as root, or drops to this account.
constexpr char kBusAccount[] = "messagebus";

}  // namespace

ServiceClient ServiceClient::ForSystemBus() {
  GError* error = nullptr;
  auto connection = GObjectPtr<GDBusConnection>::Adopt(
      g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  std::string reason;
  if (!connection) {
    reason = std::string("the system bus cannot be reached: ") +
             (error ? error->message : "no reason given");
    if (error) g_error_free(error);
  }
  return ServiceClient(std::move(connection), reason);
}

ServiceClient::ServiceClient(GObjectPtr<GDBusConnection> connection,
                             std::string unreachable_reason)
    : connection_(std::move(connection)),
      unreachable_reason_(std::move(unreachable_reason)) {}

ServiceClient::~ServiceClient() {
  if (connection_) CloseSession();
}

// The caller owns the reply; `parameters` are used up with or without a connection. A reply of
// another type than `reply` comes back as an error, so callers unpack with a fixed format and no
// check of their own.
GVariant* ServiceClient::Call(const char* method, GVariant* parameters,
                              const char* reply, ServiceAnswer& answer,
                              int timeout_ms) {
  if (!connection_) {
    // GDBus would take over floating parameters, but no call is made here: sinking the reference
    // and dropping it frees them.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    answer.error = Error::kFailed;
    answer.message = unreachable_reason_;
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(
      connection_.get(), kServiceBusName, kServiceObjectPath, kServiceInterface,
      method, parameters, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE,
      timeout_ms, nullptr, &error);
  if (result) return result;
  // The remote name is read from the message's prefix, so this comes before the strip, which cuts
  // "GDBus.Error:some.Name: text" down to "text". A local failure such as a timeout has no remote
  // name and becomes kFailed.
  GCharPtr remote(g_dbus_error_get_remote_error(error));
  answer.error = remote ? ServiceErrorOfName(remote.get()) : Error::kFailed;
  g_dbus_error_strip_remote_error(error);
  answer.message = error->message;
  g_error_free(error);
  return nullptr;
}

std::vector<LockedPlaces> ServiceClient::PlacesToCheck() {
  std::vector<LockedPlaces> places = {LockedPlaces::System()};
  const char* extra = std::getenv("PIPKIN_STATE_DIRECTORY");
  // A variable that is set but empty adds no place.
  if (extra && *extra) places.emplace_back(extra, extra);
  return places;
}

// Needs a connection; FindAccountLock calls it only after a reply has come through one. The bus is
// judged before it is asked who owns the service's name, since that answer is worth no more than
// the bus that gives it.
std::string ServiceClient::Distrust() {
  GIOStream* stream = g_dbus_connection_get_stream(connection_.get());
  if (!G_IS_SOCKET_CONNECTION(stream)) return "the system bus is no socket";
  GError* error = nullptr;
  auto credentials = GObjectPtr<GCredentials>::Adopt(g_socket_get_credentials(
      g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), &error));
  uid_t bus_uid = credentials
                      ? g_credentials_get_unix_user(credentials.get(), nullptr)
                      : static_cast<uid_t>(-1);
  if (error) g_error_free(error);
  passwd* bus_account = getpwnam(kBusAccount);
  bool system_bus =
      bus_uid == 0 || (bus_account && bus_account->pw_uid == bus_uid);
  // A bus under the program's own user id is refused even when that id is 0 or the bus account's.
  if (!credentials || !system_bus || bus_uid == getuid()) {
    return "the system bus named by DBUS_SYSTEM_BUS_ADDRESS is not the "
           "system's";
  }
  VariantPtr owner(g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "GetConnectionUnixUser",
      g_variant_new("(s)", kServiceBusName), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  // Starts as an id that is not root's, so a call without a reply ends in the refusal below.
  guint32 owner_uid = 1;
  if (owner) g_variant_get(owner.get(), "(u)", &owner_uid);
  if (owner_uid != 0) return "the bus's Pipkin service is not root's";
  return {};
}

AccountLock ServiceClient::FindAccountLock(
    const std::vector<LockedPlaces>& places) {
  ServiceAnswer answer;
  // The call starts the service where the bus starts it; only then has its
  // name an owner to ask about.
  VariantPtr reply(
      Call("GetAccount", nullptr, "(bss)", answer, kCallTimeoutMs));
  if (reply) {
    if (std::string distrust = Distrust(); !distrust.empty()) {
      // Without the reply the code below takes the same way as for no answer: `places` alone
      // decide, and answer.message carries the reason.
      reply.reset();
      answer.message = distrust;
      // Nothing of the parent's goes to a service that is not the system's.
      connection_.reset();
      unreachable_reason_ = distrust;
    }
  }
  AccountLock lock;
  if (reply) {
    gboolean locked = FALSE;
    const char* directory = nullptr;
    const char* cache = nullptr;
    // The "&s" strings point into `reply`, so they are copied into `lock` while it is still held.
    g_variant_get(reply.get(), "(b&s&s)", &locked, &directory, &cache);
    if (locked) {
      lock.kind = AccountLock::Kind::kLocked;
      lock.directory = directory;
      lock.cache_directory = cache;
      return lock;
    }
  }
  // pipkin-admin locks only an account that it can name.
  std::string name = OwnAccountName();
  bool placed = false;
  for (const LockedPlaces& place : places) {
    placed = placed || (!name.empty() && place.IsLocked(name));
  }
  // The places count even after a reply of "not locked": one that holds the account makes the
  // result kUnreachable. Without such a place, a failed call leaves kNotLocked and an empty
  // reason.
  if (placed) {
    lock.kind = AccountLock::Kind::kUnreachable;
    lock.reason =
        reply ? "the account is locked, and Pipkin's service says it is not"
              : "the account is locked, and Pipkin's service does not "
                "answer: " +
                    answer.message;
  }
  return lock;
}

ServiceAnswer ServiceClient::Read(std::string_view name) {
  ServiceAnswer answer;
  VariantPtr reply(Call("ReadFile",
                        g_variant_new("(s)", std::string(name).c_str()), "(ay)",
                        answer, kCallTimeoutMs));
  if (reply) {
    VariantPtr bytes(g_variant_get_child_value(reply.get(), 0));
    gsize size = 0;
    // `data` points into `bytes` and is good only as long as that is held.
    const void* data = g_variant_get_fixed_array(bytes.get(), &size, 1);
    answer.bytes.assign(static_cast<const char*>(data), size);
  }
  return answer;
}

ServiceAnswer ServiceClient::HasPassword() {
  ServiceAnswer answer;
  VariantPtr reply(Call("HasPassword", nullptr, "(b)", answer, kCallTimeoutMs));
  if (reply) {
    gboolean set = FALSE;
    g_variant_get(reply.get(), "(b)", &set);
    // The call succeeded but the answer is no; as an error of its own it stays distinct from a
    // call that failed.
    if (!set) answer.error = Error::kNoPassword;
  }
  return answer;
}

ServiceAnswer ServiceClient::OpenSession(std::string_view password) {
  ServiceAnswer answer;
  VariantPtr reply(Call("OpenSession",
                        g_variant_new("(s)", std::string(password).c_str()),
                        "(bsu)", answer, kCallTimeoutMs));
  if (!reply) return answer;
  gboolean checked = FALSE;
  const char* token = nullptr;
  guint32 wait = 0;
  g_variant_get(reply.get(), "(b&su)", &checked, &token, &wait);
  answer.wait_seconds = static_cast<int>(wait);
  // Widened before multiplying: a wait of 5000 seconds is 5,000,000,000 microseconds, more than 32
  // bits hold. A call without a reply has returned above and leaves the earlier time standing.
  next_try_us_ = g_get_monotonic_time() + int64_t{wait} * G_USEC_PER_SEC;
  // Not checked means the try came too early; checked with an empty token means a wrong password;
  // only a token opens the session.
  if (!checked) {
    answer.error = Error::kWait;
  } else if (*token == '\0') {
    answer.error = Error::kWrongPassword;
  } else {
    token_ = token;
  }
  return answer;
}

void ServiceClient::CloseSession() {
  if (token_.empty()) return;
  ServiceAnswer answer;
  VariantPtr reply(Call("CloseSession", g_variant_new("(s)", token_.c_str()),
                        "()", answer, kCallTimeoutMs));
  // Forgotten even when the call failed, so in_session() is false from here on.
  token_.clear();
}

// Outside a session the token goes as an empty string, and the service's answer decides.
ServiceAnswer ServiceClient::Write(std::string_view name,
                                   std::string_view bytes) {
  ServiceAnswer answer;
  VariantPtr reply(
      Call("WriteFile",
           g_variant_new("(ss@ay)", token_.c_str(), std::string(name).c_str(),
                         BytesVariant(bytes)),
           "()", answer, kSaveTimeoutMs));
  return answer;
}

ServiceAnswer ServiceClient::Append(std::string_view name,
                                    std::string_view record) {
  ServiceAnswer answer;
  VariantPtr reply(Call(
      "AppendRecord",
      g_variant_new("(s@ay)", std::string(name).c_str(), BytesVariant(record)),
      "()", answer, kCallTimeoutMs));
  return answer;
}

ServiceAnswer ServiceClient::SetPassword(std::string_view password) {
  ServiceAnswer answer;
  VariantPtr reply(
      Call("SetPassword",
           g_variant_new("(ss)", token_.c_str(), std::string(password).c_str()),
           "()", answer, kCallTimeoutMs));
  return answer;
}

// Of the client's fields this uses only connection_ and unreachable_reason_. FindAccountLock may
// change both, so it has to be finished before another thread calls this.
ServiceAnswer ServiceClient::AppendJournal(
    std::span<const JournalEvent> events) {
  ServiceAnswer answer;
  VariantPtr reply(Call("AppendJournal", JournalBatchVariant(events), "()",
                        answer, kCallTimeoutMs));
  return answer;
}

ServiceAnswer ServiceClient::CopyJournal() {
  ServiceAnswer answer;
  VariantPtr reply(Call("CopyJournal", nullptr, "(s)", answer, kCallTimeoutMs));
  if (reply) {
    const char* path = nullptr;
    g_variant_get(reply.get(), "(&s)", &path);
    answer.path = path;
  }
  return answer;
}

// Rounds up, so a started second counts whole: 1,200,000 microseconds left give 2, and 1,000,000
// give 1. Before the first try next_try_us_ is 0, which gives 0.
int ServiceClient::SecondsToWait() const {
  int64_t left = next_try_us_ - g_get_monotonic_time();
  return left > 0
             ? static_cast<int>((left + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC)
             : 0;
}

}  // namespace pipkin
