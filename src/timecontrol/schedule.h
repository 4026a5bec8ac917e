#ifndef PIPKIN_TIMECONTROL_SCHEDULE_H_
#define PIPKIN_TIMECONTROL_SCHEDULE_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "storage/family_store.h"
#include "storage/text_line_file.h"
#include "timecontrol/clock.h"

namespace pipkin {

inline constexpr int kSlotsPerDay = 48;

// One day of the weekly schedule: line k holds half-hour slot k, "1" when
// surfing is blocked then, "0" when it is allowed.
using DaySchedule = std::array<std::string, kSlotsPerDay>;

// Where the day's file lies, from 1 (Monday) to 7 (Sunday), as the parent
// is told of it.
std::string DayFilePath(const FamilyStore& family_files, int day_number);

// The first 48 lines of the day's file; lines it lacks (or a missing file)
// read as empty, which is neither blocked nor free. `status`, when given,
// tells a missing file from one that could not be read (among them one
// larger than kDayFileMaxBytes), and `reason` why it could not. A day that
// cannot be read is blocked whole: every line reads "1".
DaySchedule ReadDayFile(const FamilyStore& family_files, int day_number,
                        ReadStatus* status = nullptr,
                        std::string* reason = nullptr);

// The half-hour of a time of day: minute 30 still belongs to the first.
int SlotOf(int hour, int minute);

// The line's value as a number, blanks around it ignored; none when it is no
// number at all.
std::optional<double> SlotLineNumber(std::string_view line);

enum class SlotValue { kBlocked, kFree, kNeither };

// A line counts by its value as a number, blanks around it ignored: 1 is
// blocked, 0 is free, anything else (another number, or no number) neither.
SlotValue JudgeSlotLine(std::string_view line);

struct ScheduleDecision {
  bool blocked = false;
  // When blocked: the first free slot from the current one to the end of
  // the day, if any.
  std::optional<int> next_free_slot;
};

ScheduleDecision DecideSchedule(const DaySchedule& day, int slot);

// What a check tells the child when today's file cannot be read: the whole
// day is blocked, since nothing says which half-hours are free. "Blocked
// Time!", CR LF, then which file and why, and that a parent can help.
std::string UnreadableDayMessage(const std::string& path,
                                 const std::string& reason);

// What a blocked check tells the child: "Blocked Time!", CR LF, "Pipkin will
// run again only at ", the hour of `slot` (8.5 for slot 17, 9 for slot 18),
// " hours.".
std::string BlockedTimeMessage(int free_slot, std::string_view decimal_point);

// The decimal separator of the user's number format.
std::string LocaleDecimalPoint();

}  // namespace pipkin

#endif  // PIPKIN_TIMECONTROL_SCHEDULE_H_
