/*
 * Converts between local date fields, Unix seconds and locale text through GLib. Going from fields
 * to anything else passes through ToGDateTime, whose null result each caller turns into its own
 * fallback: day 1, second 0 or empty text.
 */
#include "timecontrol/clock.h"

#include <glib.h>

#include <memory>

#include "base/glib_memory.h"

namespace pipkin {
namespace {

// unique_ptr skips its deleter when it holds null, so a failed GLib constructor never reaches the
// unref.
struct DateTimeDeleter {
  void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeDeleter>;

DateTimePtr ToGDateTime(const LocalDateTime& time) {
  // GLib returns null for fields that form no date, such as 30 February.
  return DateTimePtr(g_date_time_new_local(
      time.year, time.month, time.day, time.hour, time.minute, time.second));
}

}  // namespace

int DayNumber(const LocalDateTime& time) {
  DateTimePtr date = ToGDateTime(time);
  return date ? g_date_time_get_day_of_week(date.get()) : 1;
}

int64_t UnixSeconds(const LocalDateTime& time) {
  DateTimePtr date = ToGDateTime(time);
  return date ? g_date_time_to_unix(date.get()) : 0;
}

int64_t EndOfLocalDay(int64_t unix_seconds) {
  // A day is 23 to 25 hours long: from noon a day on, whatever the clocks
  // did, the date is tomorrow's.
  LocalDateTime today = LocalTimeAt(unix_seconds);
  today.hour = 12;
  today.minute = today.second = 0;
  // Over a one-hour change this lands at 11:00 or 13:00 tomorrow. Counted from 00:10 on a 25-hour
  // day, it would land at 23:10 the same day.
  LocalDateTime tomorrow = LocalTimeAt(UnixSeconds(today) + 24 * 60 * 60);
  tomorrow.hour = tomorrow.minute = tomorrow.second = 0;
  return UnixSeconds(tomorrow);
}

LocalDateTime LocalTimeAt(int64_t unix_seconds) {
  DateTimePtr time(g_date_time_new_from_unix_local(unix_seconds));
  // A moment GLib cannot represent gives the default 2000-01-01 00:00:00.
  if (!time) return {};
  return LocalDateTime{g_date_time_get_year(time.get()),
                       g_date_time_get_month(time.get()),
                       g_date_time_get_day_of_month(time.get()),
                       g_date_time_get_hour(time.get()),
                       g_date_time_get_minute(time.get()),
                       g_date_time_get_second(time.get())};
}

std::string GeneralDateText(const LocalDateTime& time) {
  DateTimePtr date = ToGDateTime(time);
  if (!date) return {};
  GCharPtr text(g_date_time_format(date.get(), "%x %X"));
  return text ? text.get() : "";
}

LocalDateTime SystemClock::Now() const {
  return LocalTimeAt(g_get_real_time() / G_USEC_PER_SEC);
}

int64_t SystemClock::UnixMilliseconds() const {
  return g_get_real_time() / 1000;
}

}  // namespace pipkin
