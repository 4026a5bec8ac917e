#include "webview/typed_address.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/address_text.h"
#include "base/glib_memory.h"

namespace pipkin {
namespace {

constexpr std::array<std::string_view, 3> kLoadableSchemes = {"http", "https",
                                                              "file"};

// Schemes whose addresses have no "//" after the colon; for any other
// "word:" prefix without "//" the word is taken as a host name with a port.
constexpr std::array<std::string_view, 6> kOpaqueSchemes = {
    "about", "data", "javascript", "mailto", "view-source", "blob"};

// The scheme's length when the text begins with one the engine would read
// as a scheme, else 0.
size_t SchemeLength(std::string_view text) {
  std::string copy(text);
  // Lower-cased and interned: nothing to free.
  const char* scheme = g_uri_peek_scheme(copy.c_str());
  if (!scheme) return 0;
  std::string_view name(scheme);
  std::string_view rest = text.substr(name.size() + 1);
  if (rest.substr(0, 2) == "//" ||
      std::find(kOpaqueSchemes.begin(), kOpaqueSchemes.end(), name) !=
          kOpaqueSchemes.end()) {
    return name.size();
  }
  return 0;
}

}  // namespace

TypedAddress ReadTypedAddress(std::string_view typed) {
  std::string text = WithoutIgnoredAddressCharacters(typed);
  if (text.empty()) return {};

  if (text.front() == '/') {
    GCharPtr uri(g_filename_to_uri(text.c_str(), nullptr, nullptr));
    if (uri) return {TypedAddress::Kind::kLoadable, uri.get()};
  }
  size_t scheme_length = SchemeLength(text);
  if (scheme_length == 0) {
    return {TypedAddress::Kind::kLoadable, "http://" + text};
  }
  std::transform(text.begin(), text.begin() + scheme_length, text.begin(),
                 [](char c) { return g_ascii_tolower(c); });
  std::string_view scheme(text.data(), scheme_length);
  if (std::find(kLoadableSchemes.begin(), kLoadableSchemes.end(), scheme) ==
      kLoadableSchemes.end()) {
    return {TypedAddress::Kind::kRefused, {}};
  }
  return {TypedAddress::Kind::kLoadable, text};
}

}  // namespace pipkin
