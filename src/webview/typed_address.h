#ifndef PIPKIN_WEBVIEW_TYPED_ADDRESS_H_
#define PIPKIN_WEBVIEW_TYPED_ADDRESS_H_

#include <string>
#include <string_view>

namespace pipkin {

// Turns what a person types into an address the engine can load, as
// browsers' address boxes do: an absolute local path becomes a file://
// address, text without a scheme ("wikipedia.org", "localhost:8080/a") gets
// "http://" in front, and anything else is left as it is. Blanks around the
// text are dropped. Empty text gives an empty result.
std::string TypedAddressToUri(std::string_view typed);

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_TYPED_ADDRESS_H_
