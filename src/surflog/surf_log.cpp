/*
 * Builds each record as one string and hands it to the store in a single append. The log line and
 * the loss message share one clock reading, so both name the same time.
 */
#include "surflog/surf_log.h"

namespace pipkin {
namespace {

// Appends a record and says what was lost if it did not land.
SurfLogAppend Append(FamilyStore& family_files, const std::string& records,
                     const std::string& record, const std::string& time) {
  FamilyWrite write = family_files.Append(FamilyFile::kSurfLog, records);
  SurfLogAppend append;
  append.written = write.written;
  // On success `lost` stays empty; only a failed write fills it, with the store's path and reason.
  if (!append.written) {
    append.lost =
        "The " + record + " record of " + time + " could not be written to " +
        family_files.PathForMapping(FamilyFile::kSurfLog) + ": " + write.reason;
  }
  return append;
}

}  // namespace

SurfLogAppend AppendStartOfRunRecord(FamilyStore& family_files,
                                     const Clock& clock) {
  std::string time = GeneralDateText(clock.Now());
  return Append(family_files, "SURFING: " + time + "\r\n\r\r\n", "start-of-run",
                time);
}

SurfLogAppend AppendEndOfRunRecord(FamilyStore& family_files,
                                   const Clock& clock,
                                   const std::vector<std::string>& history) {
  std::string records;
  // An empty history adds nothing here, so the record then starts with the blank line that comes
  // before "FINISHED AT: ".
  for (const std::string& address : history) records += address + "\r\n";
  records += "\r\n";
  std::string time = GeneralDateText(clock.Now());
  records += "FINISHED AT: " + time + "\r\n";
  records += "\r\n" + std::string(44, '-') + "\r\n";
  return Append(family_files, records, "end-of-run", time);
}

}  // namespace pipkin
