#ifndef PIPKIN_SURFLOG_SURF_LOG_H_
#define PIPKIN_SURFLOG_SURF_LOG_H_

#include <string>
#include <vector>

#include "storage/app_directory.h"
#include "timecontrol/clock.h"

namespace pipkin {

inline constexpr char kSurfLogFile[] = "\\log.txt";

// The surf log "\log.txt" grows by two records a run, both appended (the
// file is created when missing). A record that cannot be written is lost
// quietly: the child's surfing does not wait on the log.

// "SURFING: " and the time, then a line holding one CR.
void AppendStartOfRunRecord(const AppDirectory& app, const Clock& clock);

// Each address of the history on its own line, an empty line,
// "FINISHED AT: " and the time, an empty line, and 44 hyphens.
void AppendEndOfRunRecord(const AppDirectory& app, const Clock& clock,
                          const std::vector<std::string>& history);

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_SURF_LOG_H_
