#include "service/password_attempts.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace pipkin {
namespace {

constexpr char kWrongSetting[] = "WrongPasswords";
constexpr char kLastWrongSetting[] = "LastWrongPassword";
constexpr int kFreeTries = 3;
constexpr int kFirstWait = 5;
constexpr int kLongestWait = 5 * 60;
// Enough wrong tries in a row for the longest wait; the count stops there.
constexpr int kWrongForLongestWait = 9;

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

int SecondsToWaitAfter(int wrong) {
  if (wrong < kFreeTries) return 0;
  int wait = kFirstWait;
  for (int i = kFreeTries; i < wrong && wait < kLongestWait; ++i) wait *= 2;
  return std::min(wait, kLongestWait);
}

PasswordAttempts::PasswordAttempts(SettingsStore& settings, const Clock& clock)
    : settings_(settings), clock_(clock) {}

int64_t PasswordAttempts::Now() const { return UnixSeconds(clock_.Now()); }

// A count that is no whole number of none or more is taken as the worst;
// what the store could not take is taken when it holds less.
PasswordAttempts::State PasswordAttempts::Load() const {
  State stored;
  std::optional<int> wrong =
      ParseNumber<int>(settings_.ReadSetting(kWrongSetting, "0"));
  stored.wrong = wrong && *wrong >= 0 ? std::min(*wrong, kWrongForLongestWait)
                                      : kWrongForLongestWait;
  std::optional<int64_t> last =
      ParseNumber<int64_t>(settings_.ReadSetting(kLastWrongSetting, ""));
  stored.last_wrong = last.value_or(0);
  stored.last_known = last.has_value();
  return remembered_.wrong > stored.wrong ? remembered_ : stored;
}

void PasswordAttempts::Save(const State& state) {
  bool stored =
      settings_.WriteSetting(kLastWrongSetting,
                             std::to_string(state.last_wrong)) &&
      settings_.WriteSetting(kWrongSetting, std::to_string(state.wrong));
  // The store speaks for itself, also for another run that has cleared it.
  remembered_ = stored ? State{} : state;
}

int PasswordAttempts::SecondsToWait() {
  // A store that checks the password counts the wrong tries itself.
  if (PasswordChecker* checker = settings_.family_store().password_checker()) {
    return checker->SecondsToWait();
  }
  State state = Load();
  int wait = SecondsToWaitAfter(state.wrong);
  if (wait == 0) return 0;
  int64_t now = Now();
  if (!state.last_known || state.last_wrong > now) {
    state.last_wrong = now;
    state.last_known = true;
    Save(state);
  }
  int64_t left = state.last_wrong + wait - now;
  return static_cast<int>(std::max<int64_t>(left, 0));
}

void PasswordAttempts::RecordWrong() {
  if (settings_.family_store().password_checker()) return;
  State state = Load();
  state.wrong = std::min(state.wrong + 1, kWrongForLongestWait);
  state.last_wrong = Now();
  state.last_known = true;
  Save(state);
}

void PasswordAttempts::RecordRight() {
  if (settings_.family_store().password_checker()) return;
  // Nothing to write for a parent who made no mistake.
  if (Load().wrong != 0) Save(State{});
  remembered_ = State{};
}

}  // namespace pipkin
