#ifndef PIPKIN_SURFLOG_LOST_RECORDS_H_
#define PIPKIN_SURFLOG_LOST_RECORDS_H_

#include <string>
#include <vector>

#include "storage/family_store.h"

namespace pipkin {

// The surf log's records that could not be written, until the parent has
// been told of them at an RC. The end-of-run record is lost as the program
// ends, so the parent's next RC comes in a later run: each loss is noted in
// a small family file of its own, kept where the log is not (beside the
// settings file), as well as for the run.
class LostRecords {
 public:
  // `family_files` outlives this.
  explicit LostRecords(FamilyStore& family_files);

  // Notes a loss for this run and the runs to come.
  void Add(const std::string& lost);
  // Every loss noted, by this run or an earlier one, in the order they
  // came. The note file is emptied: the parent is being told now; this run
  // still gives them at every later call.
  std::vector<std::string> TakeForTheParent();

  std::string path() const;

 private:
  void Remember(const std::string& lost);

  FamilyStore& family_files_;
  std::vector<std::string> known_;
};

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_LOST_RECORDS_H_
