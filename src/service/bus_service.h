#ifndef PIPKIN_SERVICE_BUS_SERVICE_H_
#define PIPKIN_SERVICE_BUS_SERVICE_H_

#include <gio/gio.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/gobject_ptr.h"
#include "service/family_service.h"

namespace pipkin {

struct NodeInfoDeleter {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoDeleter>;

// FamilyService on a bus connection: the object at kServiceObjectPath, each
// call's account asked of the bus for its sender (never taken from an
// argument), and each connection's sessions ended as it closes.
class BusService {
 public:
  BusService(FamilyService& service, GDBusConnection* connection);
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  ~BusService();

  // Exports the object and follows the connections that close. Empty, or
  // why not.
  std::string Register();
  // Takes the sessions that an earlier run kept, of connections still
  // there.
  void RestoreSessions();

 private:
  static void OnMethodCall(GDBusConnection* connection, const char* sender,
                           const char* object_path, const char* interface,
                           const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static void OnNameOwnerChanged(GDBusConnection* connection,
                                 const char* sender, const char* object_path,
                                 const char* interface, const char* signal,
                                 GVariant* parameters, gpointer self);
  void Answer(const char* sender, const std::string& method,
              GVariant* parameters, GDBusMethodInvocation* invocation);
  // The sender's account and process as the bus knows them; none when it
  // cannot tell the account.
  std::optional<ServiceCaller> CallerOf(const char* sender);
  bool HasOwner(const std::string& name);

  FamilyService& service_;
  GObjectPtr<GDBusConnection> connection_;
  NodeInfoPtr node_;
  unsigned registration_ = 0;
  unsigned subscription_ = 0;
  std::map<std::string, ServiceCaller>
      callers_;  // by unique name, never reused
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_BUS_SERVICE_H_
