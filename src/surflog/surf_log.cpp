#include "surflog/surf_log.h"

#include "storage/text_line_file.h"

namespace pipkin {
void AppendStartOfRunRecord(const AppDirectory& app, const Clock& clock) {
  TextLineFile log(app.DataPath(kSurfLogFile), TextLineFile::Mode::kAppend);
  log.WriteLine("SURFING: " + GeneralDateText(clock.Now()));
  log.WriteLine("\r");
  log.Close();
}

void AppendEndOfRunRecord(const AppDirectory& app, const Clock& clock,
                          const std::vector<std::string>& history) {
  std::string addresses;
  for (const std::string& address : history) addresses += address + "\r\n";
  TextLineFile log(app.DataPath(kSurfLogFile), TextLineFile::Mode::kAppend);
  log.WriteLine(addresses);
  log.WriteLine("FINISHED AT: " + GeneralDateText(clock.Now()));
  log.WriteLine("\r\n" + std::string(44, '-'));
  log.Close();
}

}  // namespace pipkin
