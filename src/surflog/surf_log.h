#ifndef PIPKIN_SURFLOG_SURF_LOG_H_
#define PIPKIN_SURFLOG_SURF_LOG_H_

#include <string>
#include <vector>

#include "storage/family_store.h"
#include "timecontrol/clock.h"

namespace pipkin {

// The surf log grows by two records a run, both appended (the
// file is created when missing). A record either lands whole or not at
// all: one that could not be written (a full disk, a read-only one,
// something that is no file in the log's place) leaves the log as it was,
// and the child's surfing does not wait on it.

// How an append went: when it was lost, what the parent is told of it.
struct SurfLogAppend {
  bool written = true;
  // "The end-of-run record of 21/12/2026 10:00:00 could not be written to
  // " the log's path ": No space left on device".
  std::string lost;
};

// "SURFING: " and the time, then a line holding one CR.
SurfLogAppend AppendStartOfRunRecord(FamilyStore& family_files,
                                     const Clock& clock);

// Each address of the history on its own line, an empty line,
// "FINISHED AT: " and the time, an empty line, and 44 hyphens.
SurfLogAppend AppendEndOfRunRecord(FamilyStore& family_files,
                                   const Clock& clock,
                                   const std::vector<std::string>& history);

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_SURF_LOG_H_
