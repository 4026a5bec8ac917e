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

// The short date, a blank, then the time with seconds, in the forms of the
// user's locale.
std::string GeneralDateText(const LocalDateTime& time);

// Where the program learns the time; tests give their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;
};

class SystemClock : public Clock {
 public:
  LocalDateTime Now() const override;
};

}  // namespace pipkin

#endif  // PIPKIN_TIMECONTROL_CLOCK_H_
