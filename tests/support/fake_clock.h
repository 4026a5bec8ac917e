#ifndef PIPKIN_TESTS_SUPPORT_FAKE_CLOCK_H_
#define PIPKIN_TESTS_SUPPORT_FAKE_CLOCK_H_

#include <glib.h>

#include <functional>

#include "timecontrol/clock.h"

namespace pipkin::testing {

// A clock that stands where the test puts it. `on_now` runs at every
// reading, for tests that need to see when the program asks the time.
class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalDateTime now = {2026, 12, 21, 10, 15, 0})
      : now_(now) {}
  LocalDateTime Now() const override {
    if (on_now) on_now();
    return now_;
  }
  void Set(LocalDateTime now) { now_ = now; }
  // Moves the clock on by `seconds` of real time.
  void Advance(int seconds) {
    GDateTime* later =
        g_date_time_new_from_unix_local(UnixSeconds(now_) + seconds);
    now_ = LocalDateTime{
        g_date_time_get_year(later),         g_date_time_get_month(later),
        g_date_time_get_day_of_month(later), g_date_time_get_hour(later),
        g_date_time_get_minute(later),       g_date_time_get_second(later)};
    g_date_time_unref(later);
  }

  std::function<void()> on_now;

 private:
  LocalDateTime now_;
};

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_FAKE_CLOCK_H_
