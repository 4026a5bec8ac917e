#ifndef PIPKIN_TIMECONTROL_CLOCK_H_
#define PIPKIN_TIMECONTROL_CLOCK_H_

#include <cstdint>
#include <string>

namespace pipkin {

// A moment in local time, as the system clock gives it.
struct LocalDateTime {
  int year = 2000;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;   // 0 to 23
  int minute = 0;
  int second = 0;
};

// Monday 1 to Sunday 7.
int DayNumber(const LocalDateTime& time);

// Seconds since 1970-01-01 00:00 UTC of the local time; 0 for a time that
// does not exist.
int64_t UnixSeconds(const LocalDateTime& time);

// The local time at a moment given in seconds since 1970-01-01 00:00 UTC,
// in the time zone of the program (TZ, or the system's).
LocalDateTime LocalTimeAt(int64_t unix_seconds);

// The next local midnight after `unix_seconds`, in seconds since 1970.
int64_t EndOfLocalDay(int64_t unix_seconds);

// The short date, a blank, then the time with seconds, in the forms of the
// user's locale.
std::string GeneralDateText(const LocalDateTime& time);

// Where the program learns the time; tests give their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;
  // The same moment in milliseconds since 1970-01-01 00:00 UTC: a local
  // time alone names two moments in the hour the clocks are put back, and
  // timers that must fire on the second need more than whole seconds.
  virtual int64_t UnixMilliseconds() const { return UnixSeconds(Now()) * 1000; }
};

class SystemClock : public Clock {
 public:
  LocalDateTime Now() const override;
  int64_t UnixMilliseconds() const override;
};

}  // namespace pipkin

#endif  // PIPKIN_TIMECONTROL_CLOCK_H_
