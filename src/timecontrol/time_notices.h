#ifndef PIPKIN_TIMECONTROL_TIME_NOTICES_H_
#define PIPKIN_TIMECONTROL_TIME_NOTICES_H_

#include <locale.h>

#include <cstdint>
#include <optional>
#include <string>

#include "timecontrol/clock.h"
#include "timecontrol/schedule_ahead.h"

namespace pipkin {

// How the user's locale writes a time of day: on the 24-hour clock, or on
// the 12-hour one with its words for morning and afternoon.
struct ClockForm {
  bool twelve_hour = false;
  std::string am = "AM";
  std::string pm = "PM";
};

// The form of the locale's own time ("%X"): a 12-hour clock when it is
// written with one, and words for both halves of the day to go with it.
ClockForm ClockFormOf(locale_t locale);
// That of the time category in force (LC_TIME).
ClockForm LocaleClockForm();

// "18:30" and "07:00", or "6:30 PM" and "7:00 AM".
std::string ClockText(int hour, int minute, const ClockForm& form);

// A warning before blocked time, as the child's window shows it.
struct TimeWarning {
  int minutes_left = 0;  // rounded up
  // In the last minute only: the seconds left, 60 to 1.
  std::optional<int> seconds_left;

  bool operator==(const TimeWarning&) const = default;
};

// What the child's window shows at `now` of the blocked time to come at
// `block_start`, and when that changes next. A warning stands for half a
// minute at 15 and at 5 minutes before, and from 1 minute before until the
// block with the seconds counted down; none shows between them.
struct WarningPlan {
  std::optional<TimeWarning> warning;
  // The next moment at which the warning changes; at the end, the block
  // itself. Seconds since 1970-01-01 00:00 UTC, as the moments given.
  int64_t next_change = 0;
};
WarningPlan PlanWarnings(int64_t now, int64_t block_start);

// "Pipkin stops at 18:30. 5 minutes left.", for the blocked half-hour
// `slot` (named by its time, as the parent chose it).
std::string WarningText(int slot, int minutes_left, const ClockForm& form);
// The same before the end of a parent's grant of time, at `hour`:`minute`.
std::string WarningTextAt(int hour, int minute, int minutes_left,
                          const ClockForm& form);

// What the page's place says while today's schedule cannot be read: the
// whole day is blocked until a parent mends the file.
inline constexpr char kUnreadableDayBreakText[] =
    "Pipkin cannot read today's schedule. Ask a parent.";

// What the page's place says while the time is blocked: when the page
// comes back (`runs_again`, none when no half-hour of the coming week is
// free), said from `now`'s day: "Time for a break. Pipkin runs again at
// 18:30.", "... tomorrow at 07:00." or "... on Monday at 07:00.", or
// "Pipkin is closed for the whole week.".
std::string BreakText(const LocalDateTime& now,
                      const std::optional<HalfHourStart>& runs_again,
                      const ClockForm& form);

}  // namespace pipkin

#endif  // PIPKIN_TIMECONTROL_TIME_NOTICES_H_
