/*
 * Makes up browsing days as journal events for the benchmarks to write or replay. Random draws
 * come from the caller's generator, which with the visit counter is passed by reference, so
 * successive days carry on from one another instead of repeating the same visits.
 */
#ifndef PIPKIN_BENCH_JOURNAL_HEAVY_DAYS_H_
#define PIPKIN_BENCH_JOURNAL_HEAVY_DAYS_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "surflog/journal_days.h"
#include "surflog/journal_events.h"

namespace pipkin::bench {

namespace e = pipkin::journal_event;
using pipkin::JournalEvent;
using pipkin::LocalDate;

// `sites` bounds the distinct hosts, so a small number makes hosts recur; it must be above zero,
// being a divisor.
inline std::string SiteAddress(std::mt19937& random, int sites) {
  return "https://www.site" + std::to_string(random() % sites) +
         ".example.org/articles/" + std::to_string(random() % 100000) +
         "?ref=home";
}

// The events of a heavy day, as the browser gives them: visits with their
// title and end, refused navigations and requests, a few of the parent's.
inline std::vector<JournalEvent> HeavyDay(LocalDate date, int events,
                                          uint64_t& token,
                                          std::mt19937& random) {
  std::vector<JournalEvent> day;
  int64_t time = pipkin::StartOfDay(date) + 8 * 3600;
  day.push_back(e::RunStarted{time});
  // Whole visits are added, so the day can overshoot: for 2000 events, a last pass starting at
  // 1998 adds up to four, and RunEnded makes 2003.
  while (static_cast<int>(day.size()) < events - 1) {
    uint64_t visit = token++;
    day.push_back(e::VisitBegun{time, visit, SiteAddress(random, 300), false});
    day.push_back(e::VisitTitled{
        visit, "An article about things " + std::to_string(random() % 1000)});
    switch (random() % 4) {
      case 0:
        day.push_back(e::NavigationRefused{time + 5, visit,
                                           SiteAddress(random, 50),
                                           pipkin::RefusalReason::kBlockList});
        break;
      case 1:
        day.push_back(e::RequestsRefused{time + 5, visit, "ads.example.net",
                                         "https://ads.example.net/a.js",
                                         static_cast<int64_t>(random() % 20)});
        break;
      case 2:
        // Drawn within one case of four, so about one visit in 80.
        if (random() % 20 == 0) {
          day.push_back(e::ParentalActionTaken{
              time + 5, pipkin::ParentalAction::kWrongPassword});
        }
        break;
      default:
        break;
    }
    // At least 10 seconds, so the end follows the refusals stamped at 5.
    time += 10 + random() % 60;
    day.push_back(
        e::VisitEnded{time, visit, pipkin::VisitEnd::kReplaced, "", 0});
  }
  day.push_back(e::RunEnded{time, 0});
  return day;
}

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_JOURNAL_HEAVY_DAYS_H_
