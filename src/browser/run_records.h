#ifndef PIPKIN_BROWSER_RUN_RECORDS_H_
#define PIPKIN_BROWSER_RUN_RECORDS_H_

#include <string>
#include <vector>

#include "storage/family_store.h"
#include "surflog/activity_journal.h"
#include "surflog/lost_records.h"
#include "surflog/surf_log.h"
#include "timecontrol/clock.h"

namespace pipkin {

// What a run leaves for the parent: the surf log's records of its start and
// its end, the journal's, and the records the log could not take.
class RunRecords {
 public:
  // `family_files` outlives this.
  RunRecords(FamilyStore& family_files, const Clock& clock,
             ActivityJournal& journal);

  void StartRun();
  // `history` is the run's address history, in its order.
  void EndRun(const std::vector<std::string>& history);

  LostRecords& lost_records() { return lost_records_; }

 private:
  // A surf log record that was lost: said on standard error at once, and
  // to the parent at the next RC, in this run or a later one.
  void TellLostRecord(const SurfLogAppend& append);

  FamilyStore& family_files_;
  const Clock& clock_;
  ActivityJournal& journal_;
  // Records the surf log could not take, until the parent has seen them.
  LostRecords lost_records_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_RUN_RECORDS_H_
