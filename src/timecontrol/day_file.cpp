#include "timecontrol/day_file.h"

#include <optional>

namespace pipkin {

bool SlotShownOn(std::string_view line) {
  std::optional<double> value = SlotLineNumber(line);
  return value && *value != 0;
}

DayGridRead ReadDayGrid(const AppDirectory& app, int day_number) {
  DayGridRead read;
  DaySchedule lines = ReadDayFile(app, day_number, &read.status, &read.reason);
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    read.grid[slot] = SlotShownOn(lines[slot]);
  }
  return read;
}

bool WriteDayFile(const AppDirectory& app, int day_number,
                  const DayGrid& grid) {
  TextLineFile file(DayFilePath(app, day_number), TextLineFile::Mode::kReplace);
  for (bool on : grid) file.WriteLine(on ? "1" : "0");
  return file.Close();
}

}  // namespace pipkin
