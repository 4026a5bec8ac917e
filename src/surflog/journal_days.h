#ifndef PIPKIN_SURFLOG_JOURNAL_DAYS_H_
#define PIPKIN_SURFLOG_JOURNAL_DAYS_H_

#include <cstdint>

namespace pipkin {

// A day of the local calendar.
struct LocalDate {
  int year = 2000;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

// The local day of a moment (seconds since 1970).
LocalDate LocalDateOf(int64_t time);
LocalDate AddDays(LocalDate date, int days);

// The first moment of the local day, and of its half-hour `slot` (0 to 47;
// 48 gives the next day's start). Where the clocks were put forward over
// that moment, the first moment after it. Thread-safe.
int64_t StartOfDay(LocalDate date);
int64_t StartOfHalfHour(LocalDate date, int slot);

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_DAYS_H_
