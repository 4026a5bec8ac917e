#include "service/secret_text.h"

#include <sodium.h>

namespace pipkin {

SecretText::SecretText(std::string_view text) {
  // Room for the whole text at once: growing would leave the old buffer
  // behind unwiped.
  text_.reserve(text.size());
  text_.assign(text);
}

SecretText::~SecretText() {
  // The buffer holds capacity() characters and the terminating zero.
  sodium_memzero(text_.data(), text_.capacity());
}

}  // namespace pipkin
