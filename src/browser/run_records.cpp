/*
 * Brackets a run with a start and an end record, in the surf log first and then in the journal. An
 * append the surf log could not write goes to lost_records_, and the journal is still told.
 */
#include "browser/run_records.h"

#include <cstdio>

namespace pipkin {

RunRecords::RunRecords(FamilyStore& family_files, const Clock& clock,
                       ActivityJournal& journal)
    : family_files_(family_files),
      clock_(clock),
      journal_(journal),
      lost_records_(family_files) {}

void RunRecords::StartRun() {
  TellLostRecord(AppendStartOfRunRecord(family_files_, clock_));
  journal_.StartRun();
}

void RunRecords::EndRun(const std::vector<std::string>& history) {
  TellLostRecord(AppendEndOfRunRecord(family_files_, clock_, history));
  journal_.EndRun();
}

void RunRecords::TellLostRecord(const SurfLogAppend& append) {
  if (append.written) return;
  std::fprintf(stderr, "pipkin: %s\n", append.lost.c_str());
  lost_records_.Add(append.lost);
}

}  // namespace pipkin
