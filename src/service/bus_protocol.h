#ifndef PIPKIN_SERVICE_BUS_PROTOCOL_H_
#define PIPKIN_SERVICE_BUS_PROTOCOL_H_

#include <string>
#include <string_view>

#include "service/family_service.h"

namespace pipkin {

// The service's names on the system bus; data/dbus/org.moravik.Pipkin1.xml
// describes its interface.
inline constexpr char kServiceBusName[] = "org.moravik.Pipkin1";
inline constexpr char kServiceObjectPath[] = "/org/moravik/Pipkin1";
inline constexpr char kServiceInterface[] = "org.moravik.Pipkin1";

// "org.moravik.Pipkin1.Error.NoSession" of kNoSession; empty for kNone.
std::string ServiceErrorName(ServiceAnswer::Error error);
// The refusal a bus error of that name stands for; kFailed for any other
// name (the bus's own, a timeout).
ServiceAnswer::Error ServiceErrorOfName(std::string_view name);

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_BUS_PROTOCOL_H_
