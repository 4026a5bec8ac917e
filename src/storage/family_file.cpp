/*
 * Turns day numbers and file ids into entries of kFamilyFiles, and problems into sentences.
 */
#include "storage/family_file.h"

#include "storage/regular_file.h"

namespace pipkin {

// Relies on kDay1 to kDay7 being consecutive: day 3 gives kDay1 + 2, which is kDay3.
FamilyFile DayFile(int day_number) {
  return static_cast<FamilyFile>(static_cast<int>(FamilyFile::kDay1) +
                                 day_number - 1);
}

// The enum value is the index, so the table must keep the enum's order.
const FamilyFileInfo& InfoOf(FamilyFile file) {
  return kFamilyFiles[static_cast<size_t>(file)];
}

std::string DescribeProblem(const FamilyFileProblem& problem) {
  if (problem.kind == FamilyFileProblem::Kind::kCannotBeRead) {
    return DescribeUnreadable(problem.path, problem.reason);
  }
  return problem.path + " cannot be written: " + problem.reason;
}

}  // namespace pipkin
