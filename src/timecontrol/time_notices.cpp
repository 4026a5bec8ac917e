#include "timecontrol/time_notices.h"

#include <langinfo.h>

#include <array>
#include <functional>
#include <string_view>

namespace pipkin {
namespace {

constexpr std::array<const char*, 7> kDayNames = {
    "Monday", "Tuesday",  "Wednesday", "Thursday",
    "Friday", "Saturday", "Sunday"};

// Conversions of strftime() that write the hour on the 12-hour clock or
// the half of the day.
constexpr std::array<std::string_view, 5> kTwelveHourConversions = {
    "%I", "%l", "%r", "%p", "%P"};

ClockForm ClockFormFrom(const std::function<const char*(nl_item)>& item) {
  auto text = [&](nl_item name) {
    const char* value = item(name);
    return std::string(value ? value : "");
  };
  ClockForm form;
  std::string time_format = text(T_FMT);
  std::string am = text(AM_STR);
  std::string pm = text(PM_STR);
  // A locale without words for the halves of the day cannot say a time on
  // the 12-hour clock, whatever its format holds.
  if (am.empty() || pm.empty()) return form;
  for (std::string_view conversion : kTwelveHourConversions) {
    if (time_format.find(conversion) != std::string::npos) {
      form.twelve_hour = true;
    }
  }
  form.am = am;
  form.pm = pm;
  return form;
}

std::string TwoDigits(int number) {
  return (number < 10 ? "0" : "") + std::to_string(number);
}

// The time a half-hour slot is named by: slot 37 is 18:30.
std::string SlotClockText(int slot, const ClockForm& form) {
  return ClockText(slot / 2, slot % 2 ? 30 : 0, form);
}

struct WarningStep {
  int lead;   // seconds before the block at which the warning comes
  int shown;  // seconds for which it stands
};
// The last stands until the block, counting the seconds down.
constexpr std::array<WarningStep, 3> kWarningSteps = {
    {{15 * 60, 30}, {5 * 60, 30}, {60, 60}}};

}  // namespace

ClockForm ClockFormOf(locale_t locale) {
  return ClockFormFrom(
      [locale](nl_item item) { return nl_langinfo_l(item, locale); });
}

ClockForm LocaleClockForm() {
  return ClockFormFrom([](nl_item item) { return nl_langinfo(item); });
}

std::string ClockText(int hour, int minute, const ClockForm& form) {
  if (!form.twelve_hour) return TwoDigits(hour) + ":" + TwoDigits(minute);
  int twelve = hour % 12 == 0 ? 12 : hour % 12;
  return std::to_string(twelve) + ":" + TwoDigits(minute) + " " +
         (hour < 12 ? form.am : form.pm);
}

WarningPlan PlanWarnings(int64_t now, int64_t block_start) {
  int64_t left = block_start - now;
  if (left <= 0) return {std::nullopt, block_start};
  for (size_t i = 0; i < kWarningSteps.size(); ++i) {
    const WarningStep& step = kWarningSteps[i];
    if (left > step.lead) return {std::nullopt, block_start - step.lead};
    if (left <= step.lead - step.shown) continue;
    TimeWarning warning{static_cast<int>((left + 59) / 60), std::nullopt};
    if (i + 1 < kWarningSteps.size()) {
      return {warning, block_start - (step.lead - step.shown)};
    }
    warning.seconds_left = static_cast<int>(left);
    return {warning, now + 1};
  }
  return {std::nullopt, block_start};
}

std::string WarningText(int slot, int minutes_left, const ClockForm& form) {
  return WarningTextAt(slot / 2, slot % 2 ? 30 : 0, minutes_left, form);
}

std::string WarningTextAt(int hour, int minute, int minutes_left,
                          const ClockForm& form) {
  return "Pipkin stops at " + ClockText(hour, minute, form) + ". " +
         std::to_string(minutes_left) +
         (minutes_left == 1 ? " minute left." : " minutes left.");
}

std::string BreakText(const LocalDateTime& now,
                      const std::optional<HalfHourStart>& runs_again,
                      const ClockForm& form) {
  if (!runs_again) return "Pipkin is closed for the whole week.";
  std::string when;
  int64_t days = DaysBetween(now, runs_again->local);
  if (days == 1) {
    when = "tomorrow ";
  } else if (days > 1) {
    when = std::string("on ") + kDayNames[runs_again->day_number - 1] + " ";
  }
  return "Time for a break. Pipkin runs again " + when + "at " +
         SlotClockText(runs_again->slot, form) + ".";
}

}  // namespace pipkin
