#ifndef PIPKIN_SERVICE_PARENTAL_PASSWORD_H_
#define PIPKIN_SERVICE_PARENTAL_PASSWORD_H_

#include <string_view>

#include "storage/settings_store.h"

namespace pipkin {

// The parental password, kept as a salted one-way verifier (Argon2id) where
// the family's store keeps it. Nothing is held in memory: every operation
// reads or writes the verifier afresh. The password is the typed text as UTF-8
// bytes, exactly; the empty text is a password like any other. A store that
// checks the password itself (FamilyStore::password_checker()) is asked
// instead, and never hands its verifier out.
class ParentalPassword {
 public:
  explicit ParentalPassword(SettingsStore& settings);

  // A present value means a password is set, whatever it holds.
  bool HasPassword() const;
  // Replaces the stored verifier by one of `password` with a fresh salt.
  // False when it could not be written; the old value then stays in force.
  bool StorePassword(std::string_view password);
  // False when no password is set or the stored value is no well-formed
  // verifier.
  bool VerifyPassword(std::string_view typed) const;

 private:
  SettingsStore& settings_;
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_PARENTAL_PASSWORD_H_
