/*
 * Puts a FamilyService on a D-Bus connection: a method call arrives in OnMethodCall, and Answer
 * finds out through CallerOf who sent it, calls the service and sends one reply or refusal. What
 * the bus says of a sender is kept in callers_ until OnNameOwnerChanged tells that the connection
 * is gone, which is also passed on to the service. Both callbacks hold a plain pointer to the
 * object, which its destructor withdraws from the connection.
 */
#include "service/bus_service.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "base/glib_memory.h"
#include "service/bus_interface_xml.h"
#include "service/bus_protocol.h"
#include "service/journal_batch.h"

namespace pipkin {
namespace {

using Error = ServiceAnswer::Error;

constexpr char kBusDaemon[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr int kBusCallTimeoutMs = 5000;

// The view points into the variant, so the caller keeps that alive while the bytes are in use. The
// last argument is the size of one element.
std::string_view Bytes(GVariant* bytes) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  return {static_cast<const char*>(data), size};
}

// A child of the parameters, by its place.
VariantPtr Child(GVariant* parameters, size_t index) {
  return VariantPtr(g_variant_get_child_value(parameters, index));
}

std::string_view Text(GVariant* parameters, size_t index) {
  VariantPtr child = Child(parameters, index);
  gsize length = 0;
  const char* text = g_variant_get_string(child.get(), &length);
  // The string lives in the parameters, which outlive the call.
  return {text, length};
}

// Copies the bytes into a new floating variant, which the "@ay" in Answer takes over.
GVariant* BytesVariant(const std::string& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(),
                                   bytes.size(), 1);
}

void Refuse(GDBusMethodInvocation* invocation, const ServiceAnswer& answer) {
  g_dbus_method_invocation_return_dbus_error(
      invocation, ServiceErrorName(answer.error).c_str(),
      answer.message.c_str());
}

}  // namespace

// A reference of its own keeps the connection alive until the destructor has withdrawn from it.
BusService::BusService(FamilyService& service, GDBusConnection* connection)
    : service_(service),
      connection_(GObjectPtr<GDBusConnection>::Adopt(
          G_DBUS_CONNECTION(g_object_ref(connection)))) {}

BusService::~BusService() {
  // Zero means that Register did not get that far, so there is nothing to withdraw.
  if (subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
  }
  if (registration_ != 0) {
    g_dbus_connection_unregister_object(connection_.get(), registration_);
  }
}

std::string BusService::Register() {
  GError* error = nullptr;
  node_.reset(g_dbus_node_info_new_for_xml(kBusInterfaceXml, &error));
  if (!node_) {
    std::string why = error->message;
    g_error_free(error);
    return why;
  }
  static const GDBusInterfaceVTable kVtable = {
      OnMethodCall, nullptr, nullptr, {}};
  // The lookup lends a pointer that belongs to node_, so the XML is parsed first. Zero is the
  // failure, and this comes back as self in OnMethodCall.
  registration_ = g_dbus_connection_register_object(
      connection_.get(), kServiceObjectPath,
      g_dbus_node_info_lookup_interface(node_.get(), kServiceInterface),
      &kVtable, this, nullptr, &error);
  if (registration_ == 0) {
    std::string why = error->message;
    g_error_free(error);
    return why;
  }
  // No single name is asked for, since the callers' unique names are not known beforehand;
  // OnNameOwnerChanged picks out those that matter.
  subscription_ = g_dbus_connection_signal_subscribe(
      connection_.get(), kBusDaemon, kBusDaemon, "NameOwnerChanged", kBusPath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnNameOwnerChanged, this, nullptr);
  return {};
}

void BusService::RestoreSessions() {
  service_.RestoreSessions(
      [this](const std::string& name) { return HasOwner(name); });
}

bool BusService::HasOwner(const std::string& name) {
  VariantPtr reply(g_dbus_connection_call_sync(
      connection_.get(), kBusDaemon, kBusPath, kBusDaemon, "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr));
  // GVariant writes a gboolean, which is wider than bool. With no reply it stays FALSE, so
  // RestoreSessions is told that the connection is gone.
  gboolean has = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &has);
  return has;
}

std::optional<ServiceCaller> BusService::CallerOf(const char* sender) {
  if (!sender) return std::nullopt;
  // A known connection is answered from the map; a new one costs a blocking question to the bus,
  // of at most kBusCallTimeoutMs.
  if (auto known = callers_.find(sender); known != callers_.end()) {
    return known->second;
  }
  VariantPtr reply(g_dbus_connection_call_sync(
      connection_.get(), kBusDaemon, kBusPath, kBusDaemon,
      "GetConnectionCredentials", g_variant_new("(s)", sender),
      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs,
      nullptr, nullptr));
  if (!reply) return std::nullopt;
  VariantPtr credentials(g_variant_get_child_value(reply.get(), 0));
  guint32 uid = 0;
  guint32 pid = 0;
  // A reply without the user id is not kept, so the next call of that sender asks the bus again.
  if (!g_variant_lookup(credentials.get(), "UnixUserID", "u", &uid)) {
    return std::nullopt;
  }
  // Without it the run's journal cannot tell whether its process is gone,
  // and closes it at the next run's start: no reason to refuse the call.
  g_variant_lookup(credentials.get(), "ProcessID", "u", &pid);
  ServiceCaller caller{uid, sender, static_cast<pid_t>(pid)};
  callers_[sender] = caller;
  return caller;
}

void BusService::OnNameOwnerChanged(GDBusConnection*, const char*, const char*,
                                    const char*, const char*,
                                    GVariant* parameters, gpointer self) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  // What counts is the end of a unique name: (":1.42", ":1.42", "") goes on, while ":1.42"
  // appearing, with itself as new owner, or a well-known name losing its owner is passed over.
  if (name[0] != ':' || new_owner[0] != '\0') return;
  auto* bus = static_cast<BusService*>(self);
  bus->callers_.erase(name);
  bus->service_.ConnectionClosed(name);
}

void BusService::OnMethodCall(GDBusConnection*, const char* sender, const char*,
                              const char*, const char* method,
                              GVariant* parameters,
                              GDBusMethodInvocation* invocation,
                              gpointer self) {
  static_cast<BusService*>(self)->Answer(sender, method, parameters,
                                         invocation);
}

void BusService::Answer(const char* sender, const std::string& method,
                        GVariant* parameters,
                        GDBusMethodInvocation* invocation) {
  std::optional<ServiceCaller> known = CallerOf(sender);
  if (!known) {
    ServiceAnswer unknown;
    unknown.error = Error::kFailed;
    unknown.message = "the bus does not tell whose call this is";
    Refuse(invocation, unknown);
    return;
  }
  const ServiceCaller& caller = *known;
  // Each known method fills answer and, where it returns values, reply. An expected outcome that
  // is reported as a value has its error cleared by answer = {}, since an error left there is sent
  // as a refusal at the end. GDBus has checked the arguments against the interface's XML, so the
  // places used below hold the types declared there.
  ServiceAnswer answer;
  GVariant* reply = nullptr;
  if (method == "GetAccount") {
    answer = service_.Account(caller);
    // An account that is not locked is a plain answer here, not a D-Bus error: (false, "", "").
    if (answer.error == Error::kNotLocked) {
      reply = g_variant_new("(bss)", FALSE, "", "");
      answer = {};
    } else if (answer.ok()) {
      reply = g_variant_new("(bss)", TRUE, answer.directory.c_str(),
                            answer.cache_directory.c_str());
    }
  } else if (method == "ReadFile") {
    answer = service_.Read(caller, Text(parameters, 0));
    if (answer.ok()) {
      reply = g_variant_new("(@ay)", BytesVariant(answer.bytes));
    }
  } else if (method == "HasPassword") {
    answer = service_.HasPassword(caller);
    if (answer.ok() || answer.error == Error::kNoPassword) {
      reply = g_variant_new("(b)", answer.ok());
      answer = {};
    }
  } else if (method == "OpenSession") {
    answer = service_.OpenSession(caller, Text(parameters, 0));
    if (answer.ok() || answer.error == Error::kWrongPassword ||
        answer.error == Error::kWait) {
      // The first value is false for kWait alone. A wrong password gives true just as a right one
      // does, so the client needs the other values to tell them apart.
      reply = g_variant_new("(bsu)", answer.error != Error::kWait,
                            answer.token.c_str(),
                            static_cast<guint32>(answer.wait_seconds));
      answer = {};
    }
  } else if (method == "CloseSession") {
    answer = service_.CloseSession(caller, Text(parameters, 0));
  } else if (method == "WriteFile") {
    VariantPtr content = Child(parameters, 2);
    answer = service_.Write(caller, Text(parameters, 0), Text(parameters, 1),
                            Bytes(content.get()));
    if (answer.ok() && !answer.message.empty()) {
      std::fprintf(stderr, "pipkind: %s\n", answer.message.c_str());
    }
  } else if (method == "AppendRecord") {
    VariantPtr record = Child(parameters, 1);
    answer = service_.Append(caller, Text(parameters, 0), Bytes(record.get()));
  } else if (method == "AppendJournal") {
    std::vector<WireEvent> events;
    // The batch is decoded first, so a malformed one is refused before the service sees an event
    // of it.
    if (std::string problem = WireEventsOf(parameters, events);
        !problem.empty()) {
      answer.error = Error::kRefused;
      answer.message = problem;
    } else {
      answer = service_.AppendJournal(caller, events);
      if (answer.ok() && !answer.message.empty()) {
        std::fprintf(stderr, "pipkind: %s\n", answer.message.c_str());
      }
    }
  } else if (method == "CopyJournal") {
    answer = service_.CopyJournal(caller);
    if (answer.ok()) reply = g_variant_new("(s)", answer.path.c_str());
  } else if (method == "SetPassword") {
    answer =
        service_.SetPassword(caller, Text(parameters, 0), Text(parameters, 1));
  } else {
    // Answered here and left at once, as the code below would reply a second time.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                          G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method.c_str());
    return;
  }
  if (!answer.ok()) {
    Refuse(invocation, answer);
    return;
  }
  // reply is still null for methods that return nothing, such as CloseSession, and GDBus then
  // sends an empty tuple.
  g_dbus_method_invocation_return_value(invocation, reply);
}

}  // namespace pipkin
