#include "timecontrol/clock.h"

#include <glib.h>

#include <memory>

#include "base/glib_memory.h"

namespace pipkin {
namespace {

struct DateTimeDeleter {
  void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeDeleter>;

DateTimePtr ToGDateTime(const LocalDateTime& time) {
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

std::string GeneralDateText(const LocalDateTime& time) {
  DateTimePtr date = ToGDateTime(time);
  if (!date) return {};
  GCharPtr text(g_date_time_format(date.get(), "%x %X"));
  return text ? text.get() : "";
}

LocalDateTime SystemClock::Now() const {
  DateTimePtr now(g_date_time_new_now_local());
  return LocalDateTime{g_date_time_get_year(now.get()),
                       g_date_time_get_month(now.get()),
                       g_date_time_get_day_of_month(now.get()),
                       g_date_time_get_hour(now.get()),
                       g_date_time_get_minute(now.get()),
                       g_date_time_get_second(now.get())};
}

}  // namespace pipkin
