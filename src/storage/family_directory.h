#ifndef PIPKIN_STORAGE_FAMILY_DIRECTORY_H_
#define PIPKIN_STORAGE_FAMILY_DIRECTORY_H_

#include <string>
#include <vector>

#include "storage/app_directory.h"

namespace pipkin {

// A file or directory of the family's that the program cannot write: what
// the parent saves there would be lost.
struct FamilyFileProblem {
  // As the parent knows it: "log.txt", "buffer/buf3.log", "buffer"; the
  // family's directory itself by its full path.
  std::string name;
  std::string path;
  // Why, as the system says it ("Permission denied").
  std::string reason;
};

// The start of a run: makes the family's directory and its "buffer" where
// they are missing (for the user alone), and fills in each family file
// that is missing there: with the one an earlier installation kept beside
// the program, else with the installation's default. A file already there
// is never replaced, nor one that another run puts there meanwhile.
// Gives what cannot be written then (CheckFamilyFiles).
std::vector<FamilyFileProblem> PrepareFamilyDirectory(const AppDirectory& app);

// The family's files and directories that the program cannot write as they
// stand now. A missing file is fine while its directory can be written.
std::vector<FamilyFileProblem> CheckFamilyFiles(const AppDirectory& app);

// "/home/ann/.local/share/pipkin/log.txt cannot be written: Permission
// denied".
std::string DescribeProblem(const FamilyFileProblem& problem);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_FAMILY_DIRECTORY_H_
