#ifndef PIPKIN_TIMECONTROL_DAY_FILE_H_
#define PIPKIN_TIMECONTROL_DAY_FILE_H_

#include <array>
#include <string>
#include <string_view>

#include "storage/family_store.h"
#include "storage/text_line_file.h"
#include "timecontrol/schedule.h"

namespace pipkin {

// One day as the parent edits it: a toggle per half-hour, on for blocked.
using DayGrid = std::array<bool, kSlotsPerDay>;

// A line shows as on when it is a number other than 0, as off when it is 0.
// A line that is no number at all, or is missing, shows as off: the check
// does not block such a half-hour, and the grid must not show one as
// blocked that is not.
bool SlotShownOn(std::string_view line);

struct DayGridRead {
  ReadStatus status = ReadStatus::kRead;
  // Why it could not be read; empty otherwise.
  std::string reason;
  DayGrid grid{};
};

// The day's file as the grid shows it; an unreadable file shows all on, as
// the check blocks the whole of its day.
DayGridRead ReadDayGrid(const FamilyStore& family_files, int day_number);

// Replaces the day's file with exactly 48 lines, "1" for each toggle on and
// "0" for each one off. False when it could not be written; the file then
// keeps its old content.
bool WriteDayFile(FamilyStore& family_files, int day_number,
                  const DayGrid& grid);

}  // namespace pipkin

#endif  // PIPKIN_TIMECONTROL_DAY_FILE_H_
