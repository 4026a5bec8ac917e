#ifndef PIPKIN_SURFLOG_JOURNAL_TEXT_H_
#define PIPKIN_SURFLOG_JOURNAL_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "surflog/journal_days.h"
#include "surflog/journal_reader.h"

namespace pipkin {

// The words the parent reads of the activity journal, in the Activity
// window and in the reports alike.

// Whole minutes, rounded down: "0 min", "45 min", "2 h 05 min".
std::string MinutesText(int64_t seconds);

// The local time of day of a moment: "08:05".
std::string TimeOfDayText(int64_t time);

// "Mon 21.12.2026".
std::string DayText(LocalDate day);

// A host as the sites visited name it; the program's own pages have none.
std::string VisitedHostText(const std::string& host);
// A host as the refusals name it; an address without one (javascript:,
// file:) has none.
std::string RefusedHostText(const std::string& host);

// The 1-based number of the first line of `list` that reads `line`, blanks
// around either ignored; 0 when none does (the list changed since).
int LineNumberOf(std::string_view list, std::string_view line);

// The numbers of the lines that some refusals name, found in one pass over
// the list however many they are: a list of a million lines is read once
// for a day, not once for each of its refusals.
class ListLineNumbers {
 public:
  ListLineNumbers() = default;
  // The lines of `list` that read any of `lines`, as LineNumberOf finds
  // them.
  ListLineNumbers(std::string_view list, const std::vector<std::string>& lines);
  // Finds those of `lines` not asked before in `list`, the same list: the
  // refusals of a day mostly name the lines of the days before, and the
  // list is then not read again.
  void Find(std::string_view list, const std::vector<std::string>& lines);
  // Adds the lines that `refusals` name to `lines`.
  static void AddNamedBy(const std::vector<HostRefusals>& refusals,
                         std::vector<std::string>& lines);

  // 0 where none does, or `line` was not asked for.
  int Of(std::string_view line) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  std::unordered_map<std::string, int, Hash, std::equal_to<>> numbers_;
};

// Why an address was refused, in words: "on the block list: line 12,
// `games.example`". `line_number` 0: the line is no longer in the list.
std::string RefusalInWords(const RefusalCount& refusal, int line_number);

// RefusalInWords with the line's number as the block list has it now.
std::string RefusalInWords(const RefusalCount& refusal,
                           const ListLineNumbers& numbers);

// "Wrong password", "Allowed the site games.example until 15:30": an
// ask's or a grant's words name what it was for.
std::string ParentalActionInWords(const JournalParentalAction& action);

// "08:05, 10:30 to 11:15": the times of day a host's visits began, the
// newest first, runs of back-to-back visits joined.
std::string VisitTimesText(const std::vector<JournalVisit>& visits);

// A page as listed under its host: "Title - address", or the address.
std::string PageText(const JournalVisit& visit);

// The hosts the most recently visited first, the program's own pages
// last.
void SortNewestFirst(std::vector<HostVisits>& hosts);

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_TEXT_H_
