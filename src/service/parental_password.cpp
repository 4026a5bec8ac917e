/*
 * Sets and checks the parental password, of which only a salted hash, the verifier, is stored.
 * Where the family store has a password checker, that checker alone decides; otherwise libsodium
 * does the work here on the verifier the store keeps. Copies of the verifier are wiped after use.
 */
#include "service/parental_password.h"

#include <sodium.h>

#include <optional>
#include <string>

#include "service/secret_text.h"

namespace pipkin {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool SodiumReady() {
  // Once a process; a library that cannot start refuses every operation.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

ParentalPassword::ParentalPassword(SettingsStore& settings)
    : settings_(settings) {}

bool ParentalPassword::HasPassword() const {
  if (PasswordChecker* checker = settings_.family_store().password_checker()) {
    return checker->HasPassword();
  }
  std::optional<std::string> verifier =
      settings_.family_store().PasswordVerifier();
  if (!verifier) return false;
  // The capacity rather than the size, so that bytes beyond the text's end are wiped too.
  sodium_memzero(verifier->data(), verifier->capacity());
  return true;
}

bool ParentalPassword::StorePassword(std::string_view password) {
  if (PasswordChecker* checker = settings_.family_store().password_checker()) {
    return checker->StorePassword(password);
  }
  if (!SodiumReady()) return false;
  char verifier[crypto_pwhash_STRBYTES];
  // The text written holds its own salt and cost limits, so verifying needs nothing else, and the
  // same password gives another text each time.
  int hashed = crypto_pwhash_str(verifier, password.data(), password.size(),
                                 crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                 crypto_pwhash_MEMLIMIT_INTERACTIVE);
  bool written =
      hashed == 0 && settings_.family_store().StorePasswordVerifier(verifier);
  sodium_memzero(verifier, sizeof verifier);
  return written;
}

bool ParentalPassword::VerifyPassword(std::string_view typed) const {
  if (PasswordChecker* checker = settings_.family_store().password_checker()) {
    // Any verdict but kRight counts as a wrong password.
    return checker->CheckPassword(typed).kind == PasswordVerdict::Kind::kRight;
  }
  if (!SodiumReady()) return false;
  std::optional<std::string> verifier =
      settings_.family_store().PasswordVerifier();
  if (!verifier) return false;
  std::string& stored_text = *verifier;
  // Trimmed returns a view into stored_text, so the text must be taken over before the wipe below.
  SecretText stored(Trimmed(stored_text));
  sodium_memzero(stored_text.data(), stored_text.capacity());
  // libsodium reads a verifier up to its terminating zero; one longer than
  // any it writes is no verifier of ours.
  if (stored.view().size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) ==
         0;
}

}  // namespace pipkin
