#include "webview/typed_address.h"

#include <glib.h>

#include <array>
#include <memory>

#include "base/glib_memory.h"

namespace pipkin {
namespace {

// Schemes whose addresses have no "//" after the colon; for any other
// "word:" prefix without "//" the word is taken as a host name with a port.
constexpr std::array<std::string_view, 6> kOpaqueSchemes = {
    "about", "data", "javascript", "mailto", "view-source", "blob"};

bool HasScheme(std::string_view text) {
  std::string copy(text);
  // Lower-cased and interned: nothing to free.
  const char* scheme = g_uri_peek_scheme(copy.c_str());
  if (!scheme) return false;
  std::string_view name(scheme);
  std::string_view rest = text.substr(name.size() + 1);
  if (rest.substr(0, 2) == "//") return true;
  for (std::string_view opaque : kOpaqueSchemes) {
    if (name == opaque) return true;
  }
  return false;
}

}  // namespace

std::string TypedAddressToUri(std::string_view typed) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = typed.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::string_view text =
      typed.substr(first, typed.find_last_not_of(kBlanks) - first + 1);

  if (text.front() == '/') {
    std::string path(text);
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) return uri.get();
  }
  if (HasScheme(text)) return std::string(text);
  return "http://" + std::string(text);
}

}  // namespace pipkin
