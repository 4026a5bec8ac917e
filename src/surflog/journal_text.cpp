/*
 * Turns journal entries into the text a parent reads: lengths, times, days, refusals, parental
 * actions and visits. Most functions depend on their arguments alone and return new strings. The
 * state kept between calls is the map in ListLineNumbers: AddNamedBy gathers the list lines that
 * refusals quote, Find looks them up in the block list, and Of then answers from the map without
 * the list. RefusalInWords takes its line number from there, so Find has to run before it for the
 * number to appear.
 */
#include "surflog/journal_text.h"

#include <algorithm>
#include <cstdio>

#include "timecontrol/clock.h"

namespace pipkin {
namespace {

// Monday comes first because DayText indexes this with DayNumber minus one.
constexpr const char* kWeekdays[7] = {"Mon", "Tue", "Wed", "Thu",
                                      "Fri", "Sat", "Sun"};

// The result is a view into the caller's text and lives no longer than that does. Carriage returns
// count as blanks, so a list with CRLF line ends matches the same lines as one with LF.
std::string_view Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string MinutesText(int64_t seconds) {
  // A negative length reads as "0 min". 7500 seconds make 125 minutes, which print as "2 h 05
  // min"; 3599 seconds are still "59 min".
  int64_t minutes = seconds > 0 ? seconds / 60 : 0;
  if (minutes < 60) return std::to_string(minutes) + " min";
  char text[32];
  std::snprintf(text, sizeof text, "%lld h %02lld min",
                static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

std::string TimeOfDayText(int64_t time) {
  LocalDateTime local = LocalTimeAt(time);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
  return text;
}

std::string DayText(LocalDate day) {
  // DayNumber takes a full date and time, so the day is passed as its noon. Its result must lie in
  // 1 to 7 to stay inside kWeekdays.
  LocalDateTime noon{day.year, day.month, day.day, 12, 0, 0};
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d.%02d.%04d",
                kWeekdays[DayNumber(noon) - 1], day.day, day.month, day.year);
  return text;
}

std::string VisitedHostText(const std::string& host) {
  return host.empty() ? "(Pipkin's own pages)" : host;
}

std::string RefusedHostText(const std::string& host) {
  return host.empty() ? "(no site)" : host;
}

// Builds a map for this one line and scans the list for it, so many lines are better asked through
// one ListLineNumbers. A blank line gives 0.
int LineNumberOf(std::string_view list, std::string_view line) {
  return ListLineNumbers(list, {std::string(line)}).Of(line);
}

ListLineNumbers::ListLineNumbers(std::string_view list,
                                 const std::vector<std::string>& lines) {
  Find(list, lines);
}

// New lines get an entry of 0 in numbers_ first, then a single walk through the list fills in the
// numbers.
void ListLineNumbers::Find(std::string_view list,
                           const std::vector<std::string>& lines) {
  // The numbers of the lines asked now, by their text (the map's keys).
  std::unordered_map<std::string_view, int*> asked;
  for (const std::string& line : lines) {
    std::string_view wanted = Trimmed(line);
    if (wanted.empty()) continue;
    // The 0 stays for a line that the list lacks, so asking again does not repeat the search. The
    // views and pointers kept in `asked` remain valid while more entries are added, since an
    // unordered_map does not move its elements when it grows.
    auto [entry, added] = numbers_.emplace(wanted, 0);
    if (added) asked.emplace(entry->first, &entry->second);
  }
  // The walk ends as soon as nothing is left to find, and does not start when all lines were
  // known. In a list of "a", "b", "a", asking for "a" and "b" gives 1 and 2, and the third line is
  // not looked at.
  for (int number = 1; !asked.empty(); ++number) {
    size_t end = list.find('\n');
    auto found = asked.find(Trimmed(list.substr(0, end)));
    if (found != asked.end()) {
      *found->second = number;
      // Erasing it makes the first of several equal lines the one that counts.
      asked.erase(found);
    }
    // The last line has no newline after it. Without this exit, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would read the same line again.
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
}

// Appends to what `lines` already holds, repeats included; Find drops those.
void ListLineNumbers::AddNamedBy(const std::vector<HostRefusals>& refusals,
                                 std::vector<std::string>& lines) {
  for (const HostRefusals& host : refusals) {
    for (const RefusalCount& reason : host.reasons) {
      if (!reason.list_line.empty()) lines.push_back(reason.list_line);
    }
  }
}

int ListLineNumbers::Of(std::string_view line) const {
  // The map's transparent hash lets the view be looked up without building a string.
  auto found = numbers_.find(Trimmed(line));
  return found == numbers_.end() ? 0 : found->second;
}

std::string RefusalInWords(const RefusalCount& refusal, int line_number) {
  switch (refusal.reason) {
    case RefusalReason::kBlockList: {
      if (refusal.list_line.empty()) return "on the block list";
      std::string words = "on the block list: ";
      if (line_number > 0)
        words += "line " + std::to_string(line_number) + ", ";
      return words + "`" + refusal.list_line + "`";
    }
    case RefusalReason::kDisk:
      return "a file of the computer";
    case RefusalReason::kTypedScheme:
      return "an address of a kind that is never opened";
    case RefusalReason::kBlockedTime:
      return "in blocked time";
  }
  // Reached by a value that matches none of the cases.
  return "refused";
}

std::string RefusalInWords(const RefusalCount& refusal,
                           const ListLineNumbers& numbers) {
  return RefusalInWords(refusal, numbers.Of(refusal.list_line));
}

namespace {

// Empty when the action names no subject; callers test for that to leave out the words around it.
std::string GrantSubjectInWords(const JournalParentalAction& action) {
  switch (action.subject) {
    case GrantScope::kPage:
      return "the page " + action.target;
    case GrantScope::kSite:
      return "the site " + action.target;
    case GrantScope::kTime:
      return "more time";
    case GrantScope::kNone:
      break;
  }
  return "";
}

// " the site games.example until 15:30", or what of it is known.
std::string GrantInWords(const JournalParentalAction& action) {
  std::string subject = GrantSubjectInWords(action);
  // The blank in front belongs to the subject, so that "Allowed" stands alone without a trailing
  // blank when nothing is known.
  std::string text = subject.empty() ? "" : " " + subject;
  if (action.grant_end > 0) text += " until " + TimeOfDayText(action.grant_end);
  return text;
}

}  // namespace

std::string ParentalActionInWords(const JournalParentalAction& action) {
  switch (action.action) {
    case ParentalAction::kAddressControlStopped:
      return "Addresses control stopped";
    case ParentalAction::kAddressControlRestarted:
      return "Addresses control started again";
    case ParentalAction::kTimeControlStopped:
      return "Time control stopped";
    case ParentalAction::kTimeControlRestarted:
      return "Time control started again";
    case ParentalAction::kWrongPassword:
      return "Wrong password";
    case ParentalAction::kAskGranted:
      return "Asked a parent: granted";
    case ParentalAction::kAskNotGranted: {
      std::string subject = GrantSubjectInWords(action);
      return "Asked a parent" + (subject.empty() ? "" : " for " + subject) +
             ": nothing granted";
    }
    case ParentalAction::kGrantGiven:
      return "Allowed" + GrantInWords(action);
    case ParentalAction::kGrantEnded:
      return "Grant over: " + GrantSubjectInWords(action);
    case ParentalAction::kGrantEndedNow:
      return "Grant ended by the parent: " + GrantSubjectInWords(action);
  }
  return "";
}

std::string VisitTimesText(const std::vector<JournalVisit>& visits) {
  // Visits come in the order they began; a visit that begins where the one
  // before ended continues its stretch.
  struct Stretch {
    int64_t start;
    int64_t end;
  };
  std::vector<Stretch> stretches;
  for (const JournalVisit& visit : visits) {
    // Gaps of up to 60 seconds are bridged. After a visit that ended at 10:40:00, one that begins
    // at 10:41:00 joins the stretch, and one at 10:41:01 opens a new one.
    if (!stretches.empty() && visit.start <= stretches.back().end + 60) {
      // A visit may end before the one it overlaps, so the later end is kept.
      stretches.back().end = std::max(stretches.back().end, visit.end);
    } else {
      stretches.push_back({visit.start, visit.end});
    }
  }
  std::string text;
  // Stretches were built oldest first; walking backwards puts the newest in front.
  for (auto it = stretches.rbegin(); it != stretches.rend(); ++it) {
    if (!text.empty()) text += ", ";
    std::string from = TimeOfDayText(it->start);
    std::string to = TimeOfDayText(it->end);
    // A stretch that starts and ends within the same minute shows one time instead of a range.
    text += from == to ? from : from + " to " + to;
  }
  return text;
}

std::string PageText(const JournalVisit& visit) {
  return visit.title.empty() ? visit.address
                             : visit.title + " - " + visit.address;
}

void SortNewestFirst(std::vector<HostVisits>& hosts) {
  // Takes the latest start whatever the order of the visits. A host without visits gets 0 and
  // sinks below the sites visited.
  auto last_start = [](const HostVisits& host) {
    int64_t last = 0;
    for (const JournalVisit& visit : host.visits) {
      last = std::max(last, visit.start);
    }
    return last;
  };
  // The program's own pages (the home page the child comes back to) are
  // no site: they come after the sites whenever they were shown.
  std::stable_sort(hosts.begin(), hosts.end(),
                   [&](const HostVisits& a, const HostVisits& b) {
                     if (a.host.empty() != b.host.empty()) {
                       // With exactly one host empty, `a` goes first when `b` is the empty one.
                       return b.host.empty();
                     }
                     return last_start(a) > last_start(b);
                   });
}

}  // namespace pipkin
