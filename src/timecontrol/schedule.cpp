/*
 * Loads a day's lines, judges them as numbers and decides whether a slot is blocked and when the
 * next free one comes. Lines stay text until judged, so SlotLineNumber alone settles what counts
 * as a number, both for the check here and for the grid.
 */
#include "timecontrol/schedule.h"

#include <langinfo.h>

#include <charconv>
#include <cmath>

#include "storage/text_line_file.h"

namespace pipkin {

std::string DayFilePath(const FamilyStore& family_files, int day_number) {
  return family_files.PathForMapping(DayFile(day_number));
}

DaySchedule ReadDayFile(const FamilyStore& family_files, int day_number,
                        ReadStatus* status, std::string* reason) {
  DaySchedule day;
  TextLineFile file(family_files.Read(DayFile(day_number)));
  if (status) *status = file.read_status();
  if (reason) *reason = file.read_reason();
  if (file.read_status() == ReadStatus::kUnreadable) {
    // Nothing says which half-hours the parent left free: none is, for the
    // check, the walks ahead and the grid alike.
    day.fill("1");
    return day;
  }
  // A short file ends the loop early, and the remaining slots keep their empty strings.
  for (int slot = 0; slot < kSlotsPerDay && !file.AtEnd(); ++slot) {
    day[slot] = file.ReadLine();
  }
  file.Close();
  return day;
}

// 8:30 gives slot 16 and 8:31 gives slot 17.
int SlotOf(int hour, int minute) { return 2 * hour + (minute > 30 ? 1 : 0); }

std::optional<double> SlotLineNumber(std::string_view line) {
  constexpr std::string_view kBlanks = " \t";
  size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  // A non-blank character was found above, so the search from the end succeeds too.
  std::string_view number =
      line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
  // from_chars rejects a leading plus, so it is dropped first; a lone "+" leaves nothing to parse
  // and gives no number.
  if (number.front() == '+') number.remove_prefix(1);
  double value = 0;
  auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value);
  // Parsing must use up the whole text: "1x" stops after the 1 and is no number.
  if (error != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  return value;
}

SlotValue JudgeSlotLine(std::string_view line) {
  std::optional<double> value = SlotLineNumber(line);
  // An empty optional equals neither 1 nor 0, so a line without a number falls through to
  // kNeither.
  if (value == 1) return SlotValue::kBlocked;
  if (value == 0) return SlotValue::kFree;
  return SlotValue::kNeither;
}

ScheduleDecision DecideSchedule(const DaySchedule& day, int slot) {
  ScheduleDecision decision;
  // The range test comes first, so a slot outside the day never indexes the array.
  if (slot < 0 || slot >= kSlotsPerDay ||
      JudgeSlotLine(day[slot]) != SlotValue::kBlocked) {
    return decision;
  }
  decision.blocked = true;
  for (int s = slot; s < kSlotsPerDay; ++s) {
    // Only an explicit 0 ends the search: with "1", "2", "0" in slots 16 to 18, a check at 16
    // gives 18.
    if (JudgeSlotLine(day[s]) == SlotValue::kFree) {
      decision.next_free_slot = s;
      break;
    }
  }
  return decision;
}

std::string UnreadableDayMessage(const std::string& path,
                                 const std::string& reason) {
  return "Blocked Time!\r\nToday's schedule " + path + " cannot be read (" +
         reason + ").\r\nAsk a parent.";
}

std::string BlockedTimeMessage(int free_slot, std::string_view decimal_point) {
  std::string hours = std::to_string(free_slot / 2);
  if (free_slot % 2) hours += std::string(decimal_point) + "5";
  return "Blocked Time!\r\nPipkin will run again only at " + hours + " hours.";
}

std::string LocaleDecimalPoint() {
  const char* point = nl_langinfo(RADIXCHAR);
  return point && *point ? point : ".";
}

}  // namespace pipkin
