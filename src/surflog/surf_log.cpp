#include "surflog/surf_log.h"

#include "storage/text_line_file.h"

namespace pipkin {
namespace {

// Closes the append of a record and says what was lost if it did not land.
SurfLogAppend Finish(TextLineFile& log, const std::string& path,
                     const std::string& record, const std::string& time) {
  SurfLogAppend append;
  append.written = log.Close();
  if (!append.written) {
    append.lost = "The " + record + " record of " + time +
                  " could not be written to " + path + ": " +
                  log.write_reason();
  }
  return append;
}

}  // namespace

SurfLogAppend AppendStartOfRunRecord(const AppDirectory& app,
                                     const Clock& clock) {
  std::string path = app.DataPath(kSurfLogFile);
  TextLineFile log(path, TextLineFile::Mode::kAppend);
  std::string time = GeneralDateText(clock.Now());
  log.WriteLine("SURFING: " + time);
  log.WriteLine("\r");
  return Finish(log, path, "start-of-run", time);
}

SurfLogAppend AppendEndOfRunRecord(const AppDirectory& app, const Clock& clock,
                                   const std::vector<std::string>& history) {
  std::string addresses;
  for (const std::string& address : history) addresses += address + "\r\n";
  std::string path = app.DataPath(kSurfLogFile);
  TextLineFile log(path, TextLineFile::Mode::kAppend);
  log.WriteLine(addresses);
  std::string time = GeneralDateText(clock.Now());
  log.WriteLine("FINISHED AT: " + time);
  log.WriteLine("\r\n" + std::string(44, '-'));
  return Finish(log, path, "end-of-run", time);
}

}  // namespace pipkin
