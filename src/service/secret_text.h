#ifndef PIPKIN_SERVICE_SECRET_TEXT_H_
#define PIPKIN_SERVICE_SECRET_TEXT_H_

#include <string>
#include <string_view>

namespace pipkin {

// A copy of a typed password or of a verifier, wiped when it goes away.
// It can be neither copied nor moved, so no unwiped copy is left behind.
class SecretText {
 public:
  explicit SecretText(std::string_view text);
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  std::string_view view() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  bool operator==(const SecretText& other) const {
    return text_ == other.text_;
  }

 private:
  std::string text_;
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_SECRET_TEXT_H_
