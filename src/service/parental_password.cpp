#include "service/parental_password.h"

#include <sodium.h>

#include <string>

#include "service/secret_text.h"
#include "service/service_client.h"

namespace pipkin {
namespace {

constexpr char kPasswordSetting[] = "Password";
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
  if (ServiceClient* service = LockedAccountService()) {
    return service->HasPassword().ok();
  }
  return settings_.HasSetting(kPasswordSetting);
}

bool ParentalPassword::StorePassword(std::string_view password) {
  if (ServiceClient* service = LockedAccountService()) {
    return service->SetPassword(password).ok();
  }
  if (!SodiumReady()) return false;
  char verifier[crypto_pwhash_STRBYTES];
  int hashed = crypto_pwhash_str(verifier, password.data(), password.size(),
                                 crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                 crypto_pwhash_MEMLIMIT_INTERACTIVE);
  bool written =
      hashed == 0 && settings_.WriteSetting(kPasswordSetting, verifier);
  sodium_memzero(verifier, sizeof verifier);
  return written;
}

bool ParentalPassword::VerifyPassword(std::string_view typed) const {
  // The service alone reads a locked account's verifier; the right password
  // opens the session that the parent's saves then need.
  if (ServiceClient* service = LockedAccountService()) {
    return service->OpenSession(typed).ok();
  }
  if (!SodiumReady() || !HasPassword()) return false;
  std::string stored_text = settings_.ReadSetting(kPasswordSetting, "");
  SecretText stored(Trimmed(stored_text));
  sodium_memzero(stored_text.data(), stored_text.capacity());
  // libsodium reads a verifier up to its terminating zero; one longer than
  // any it writes is no verifier of ours.
  if (stored.view().size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) ==
         0;
}

}  // namespace pipkin
