#include "browser/run_records.h"

#include <cstdio>
#include <utility>

namespace pipkin {

RunRecords::RunRecords(AppDirectory app_directory, const Clock& clock,
                       ActivityJournal& journal,
                       const std::string& lost_records_directory)
    : app_directory_(std::move(app_directory)),
      clock_(clock),
      journal_(journal),
      lost_records_(lost_records_directory) {}

void RunRecords::StartRun() {
  TellLostRecord(AppendStartOfRunRecord(app_directory_, clock_));
  journal_.StartRun();
}

void RunRecords::EndRun(const std::vector<std::string>& history) {
  TellLostRecord(AppendEndOfRunRecord(app_directory_, clock_, history));
  journal_.EndRun();
}

void RunRecords::TellLostRecord(const SurfLogAppend& append) {
  if (append.written) return;
  std::fprintf(stderr, "pipkin: %s\n", append.lost.c_str());
  lost_records_.Add(append.lost);
}

}  // namespace pipkin
