#ifndef PIPKIN_SURFLOG_JOURNAL_SINK_H_
#define PIPKIN_SURFLOG_JOURNAL_SINK_H_

#include <cstdint>
#include <span>
#include <string>

#include "surflog/journal_events.h"

namespace pipkin {

// Where the journal's writer puts its batches: the database file itself,
// or a service that keeps it out of the account's reach. Used by the
// writer's thread alone.
class JournalSink {
 public:
  virtual ~JournalSink() = default;

  // Empty when ready to take events, else why not.
  virtual std::string Open() = 0;
  virtual bool is_open() const = 0;
  // All of the events or, with the reason, none.
  virtual std::string Write(std::span<const JournalEvent> events) = 0;
  // Removes what happened before the local day `days` - 1 days before the
  // day of `now`; empty when done (or done by whoever keeps the file),
  // else why not.
  virtual std::string RemoveDaysBefore(int64_t now, int days) = 0;
};

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_SINK_H_
