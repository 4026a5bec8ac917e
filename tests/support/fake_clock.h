#ifndef PIPKIN_TESTS_SUPPORT_FAKE_CLOCK_H_
#define PIPKIN_TESTS_SUPPORT_FAKE_CLOCK_H_

#include <cstdint>
#include <functional>

#include "timecontrol/clock.h"

namespace pipkin::testing {

// A clock that stands where the test puts it. It holds a moment, not a
// local time, so that it can stand in either pass of the hour the clocks
// are put back; the local time is that of the program's time zone at each
// reading. `on_now` runs at every reading of the local time, for tests
// that need to see when the program asks the time.
class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalDateTime now = {2026, 12, 21, 10, 15, 0}) {
    Set(now);
  }
  LocalDateTime Now() const override {
    if (on_now) on_now();
    return LocalTimeAt(unix_seconds_);
  }
  int64_t UnixMilliseconds() const override { return unix_seconds_ * 1000; }

  // In the hour the clocks are put back, the first of the two moments.
  void Set(LocalDateTime now) { unix_seconds_ = UnixSeconds(now); }
  void SetUnixSeconds(int64_t unix_seconds) { unix_seconds_ = unix_seconds; }
  int64_t unix_seconds() const { return unix_seconds_; }
  // Moves the clock on by `seconds` of real time.
  void Advance(int64_t seconds) { unix_seconds_ += seconds; }

  std::function<void()> on_now;

 private:
  int64_t unix_seconds_ = 0;
};

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_FAKE_CLOCK_H_
