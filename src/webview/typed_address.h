#ifndef PIPKIN_WEBVIEW_TYPED_ADDRESS_H_
#define PIPKIN_WEBVIEW_TYPED_ADDRESS_H_

#include <string>
#include <string_view>

namespace pipkin {

// What a person typed, read as browsers' address boxes do.
struct TypedAddress {
  enum class Kind {
    kNone,      // empty text: nothing to go to
    kRefused,   // a scheme a child's browser does not load from the box
    kLoadable,  // `uri` can be given to the engine
  };
  Kind kind = Kind::kNone;
  std::string uri;
};

// The text is read the way the engine's address parser would read it: C0
// controls and blanks at its ends and every tab and line break dropped, the
// scheme in lower case. An absolute local path becomes a file:// address and
// text without a scheme ("wikipedia.org", "localhost:8080/a") gets "http://"
// in front. Only http, https and file addresses are loadable: anything else
// (javascript:, data:, about:, view-source:, ...) is refused, since from
// the box it would run in the page shown or lead past the block list.
TypedAddress ReadTypedAddress(std::string_view typed);

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_TYPED_ADDRESS_H_
