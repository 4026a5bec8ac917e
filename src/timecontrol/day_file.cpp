/*
 * Translates a day's lines to toggles and back; since any non-zero number reads as on, a line "2"
 * becomes "1" once the grid is written.
 */
#include "timecontrol/day_file.h"

#include <optional>

namespace pipkin {

bool SlotShownOn(std::string_view line) {
  std::optional<double> value = SlotLineNumber(line);
  return value && *value != 0;
}

DayGridRead ReadDayGrid(const FamilyStore& family_files, int day_number) {
  DayGridRead read;
  DaySchedule lines =
      ReadDayFile(family_files, day_number, &read.status, &read.reason);
  // An unreadable day needs no case here: its lines all arrive as "1".
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    read.grid[slot] = SlotShownOn(lines[slot]);
  }
  return read;
}

bool WriteDayFile(FamilyStore& family_files, int day_number,
                  const DayGrid& grid) {
  std::string lines;
  for (bool on : grid) lines += on ? "1\r\n" : "0\r\n";
  return family_files.Write(DayFile(day_number), lines).written;
}

}  // namespace pipkin
