#ifndef PIPKIN_SERVICE_PASSWORD_ATTEMPTS_H_
#define PIPKIN_SERVICE_PASSWORD_ATTEMPTS_H_

#include <cstdint>

#include "storage/settings_store.h"
#include "timecontrol/clock.h"

namespace pipkin {

// The wait before the next try after `wrong` wrong parental passwords in a
// row: none for the first three, then 5 seconds, doubling up to 5 minutes.
int SecondsToWaitAfter(int wrong);

// Slows down guessing the parental password. Wrong passwords in a row and
// when the last of them came are kept in the settings store beside the
// verifier ("WrongPasswords" and "LastWrongPassword", in seconds since
// 1970), so that a restart of the program does not forget them; a right
// password clears them. What the store cannot take still counts for as long
// as this object lives.
class PasswordAttempts {
 public:
  PasswordAttempts(SettingsStore& settings, const Clock& clock);

  // Seconds until the next try may be checked; 0: it may be now. A last
  // wrong try that lies ahead of the clock (set back since, or a value
  // written by hand) counts from now, so that no wait is longer than its
  // own length.
  int SecondsToWait();
  void RecordWrong();
  void RecordRight();

 private:
  struct State {
    int wrong = 0;
    int64_t last_wrong = 0;  // seconds since 1970
    bool last_known = true;
  };
  State Load() const;
  void Save(const State& state);
  int64_t Now() const;

  SettingsStore& settings_;
  const Clock& clock_;
  // The last state the store could not take.
  State remembered_;
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_PASSWORD_ATTEMPTS_H_
