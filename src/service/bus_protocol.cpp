/*
 * Turns the service's refusals into D-Bus error names and back, through one table that is searched
 * from either side, so that both directions agree on the names in it.
 */
#include "service/bus_protocol.h"

#include <array>
#include <utility>

namespace pipkin {
namespace {

using Error = ServiceAnswer::Error;

constexpr std::array<std::pair<Error, std::string_view>, 9> kErrorNames = {{
    {Error::kNotLocked, "NotLocked"},
    {Error::kNoSuchFile, "NoSuchFile"},
    {Error::kNoSession, "NoSession"},
    {Error::kNoPassword, "NoPassword"},
    {Error::kWrongPassword, "WrongPassword"},
    {Error::kWait, "Wait"},
    {Error::kRefused, "Refused"},
    {Error::kRateLimited, "RateLimited"},
    {Error::kFailed, "Failed"},
}};

std::string Prefix() { return std::string(kServiceInterface) + ".Error."; }

}  // namespace

std::string ServiceErrorName(Error error) {
  for (const auto& [known, name] : kErrorNames) {
    if (known == error) return Prefix() + std::string(name);
  }
  return {};
}

Error ServiceErrorOfName(std::string_view name) {
  std::string prefix = Prefix();
  // The part after the prefix is looked up: "org.moravik.Pipkin1.Error.Wait" leaves "Wait" and
  // gives kWait, while a bare "Wait" lacks the prefix and gives kFailed.
  if (name.starts_with(prefix)) {
    name.remove_prefix(prefix.size());
    for (const auto& [error, known] : kErrorNames) {
      if (known == name) return error;
    }
  }
  return Error::kFailed;
}

}  // namespace pipkin
