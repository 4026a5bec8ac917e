#ifndef PIPKIN_TESTS_SUPPORT_TIME_ZONE_H_
#define PIPKIN_TESTS_SUPPORT_TIME_ZONE_H_

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace pipkin::testing {

// The program's time zone (TZ) for the life of the object, then the one
// before. Berlin's clocks go forward at 2:00 on the last Sunday of March
// and back at 3:00 on the last Sunday of October: the schedule is local
// time, and its tests must see both.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone = "Europe/Berlin") {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Seconds since 1970 of a time of day in UTC.
inline int64_t Utc(int year, int month, int day, int hour, int minute,
                   int second = 0) {
  struct tm time = {};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return timegm(&time);
}

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_TIME_ZONE_H_
