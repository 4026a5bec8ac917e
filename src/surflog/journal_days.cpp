/*
 * Turns moments into local calendar days, and days and half-hours back into moments, with GLib's
 * local time zone. Where GLib gives no date, the functions answer with a fallback: the default
 * date, the date passed in, or 0.
 */
#include "surflog/journal_days.h"

#include <glib.h>

#include <memory>

namespace pipkin {
namespace {

struct DateTimeDeleter {
  void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeDeleter>;

LocalDate DateOf(GDateTime* time) {
  return LocalDate{g_date_time_get_year(time), g_date_time_get_month(time),
                   g_date_time_get_day_of_month(time)};
}

DateTimePtr Midnight(LocalDate date) {
  return DateTimePtr(
      g_date_time_new_local(date.year, date.month, date.day, 0, 0, 0));
}

}  // namespace

LocalDate LocalDateOf(int64_t time) {
  DateTimePtr moment(g_date_time_new_from_unix_local(time));
  return moment ? DateOf(moment.get()) : LocalDate{};
}

LocalDate AddDays(LocalDate date, int days) {
  // Noon stays on its day whatever the clocks do that day.
  DateTimePtr noon(
      g_date_time_new_local(date.year, date.month, date.day, 12, 0, 0));
  if (!noon) return date;
  DateTimePtr later(g_date_time_add_days(noon.get(), days));
  return later ? DateOf(later.get()) : date;
}

int64_t StartOfDay(LocalDate date) {
  DateTimePtr midnight = Midnight(date);
  return midnight ? g_date_time_to_unix(midnight.get()) : 0;
}

// Slot 48 serves as the end of slot 47, so callers can fill 49 bounds in one loop. Slot 37 is
// 18:30: 37 / 2 is 18 and 37 % 2 * 30 is 30.
int64_t StartOfHalfHour(LocalDate date, int slot) {
  if (slot >= 48) return StartOfDay(AddDays(date, 1));
  DateTimePtr start(g_date_time_new_local(date.year, date.month, date.day,
                                          slot / 2, slot % 2 * 30, 0));
  return start ? g_date_time_to_unix(start.get()) : 0;
}

}  // namespace pipkin
