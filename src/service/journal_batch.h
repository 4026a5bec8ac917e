#ifndef PIPKIN_SERVICE_JOURNAL_BATCH_H_
#define PIPKIN_SERVICE_JOURNAL_BATCH_H_

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "surflog/journal_events.h"

namespace pipkin {

// One event of the activity journal as it crosses the bus: the same
// fields for every kind, each kind using those it has (see ToWire). The
// signature is kJournalEventSignature.
struct WireEvent {
  uint32_t kind = 0;  // the event's place in JournalEvent, from 1
  int64_t time = 0;
  uint64_t visit = 0;
  std::string text;     // address, title, host or target
  std::string text2;    // the refused request's address
  int64_t number = 0;   // unstored events, count or grant start
  int64_t number2 = 0;  // the run's unstored events or grant end
  uint32_t code = 0;    // reason or action
  uint32_t code2 = 0;   // what an ask or a grant was for
  bool flag = false;    // unchecked
};

inline constexpr char kJournalBatchSignature[] = "(a(uxtssxxuub))";

// What one call may bring: the writer sends what gathered while its last
// batch was on its way, which a page's bounded rate keeps small.
inline constexpr size_t kJournalBatchMaxEvents = 512;
// Any text of an event: the journal cuts addresses to 2048 bytes, titles
// to 512.
inline constexpr size_t kJournalTextMaxBytes = 2048;

WireEvent ToWire(const JournalEvent& event);

// The event of `wire`, or why it is none: an unknown kind, a reason or an
// action of no known number, a negative count, a text too long or not
// UTF-8, a time outside [earliest, latest].
std::string FromWire(const WireEvent& wire, int64_t earliest, int64_t latest,
                     JournalEvent& event);

// The parameters of AppendJournal; floating.
GVariant* JournalBatchVariant(std::span<const JournalEvent> events);
// The events of AppendJournal's parameters, or why not: none beyond
// kJournalBatchMaxEvents is even looked at.
std::string WireEventsOf(GVariant* parameters, std::vector<WireEvent>& events);

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_JOURNAL_BATCH_H_
