#ifndef PIPKIN_STORAGE_FAMILY_DIRECTORY_H_
#define PIPKIN_STORAGE_FAMILY_DIRECTORY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "storage/app_directory.h"

namespace pipkin {

// How much of each family file its reader takes: a larger one is no file
// of the program's and is unreadable. A day file is 48 short lines; the
// favorites and the surf log are what the Favorites dialog's lists and the
// Surf Log tab can show and still answer. The block list has no bound of
// its own here: it may hold millions of lines.
inline constexpr size_t kDayFileMaxBytes = 64 << 10;
inline constexpr size_t kFavoritesMaxBytes = 256 << 10;
inline constexpr size_t kSurfLogMaxBytes = 64 << 20;
// The parent's grants in force: a few lines, each ending by itself.
inline constexpr char kGrantsFile[] = "\\grants.txt";
inline constexpr size_t kGrantsMaxBytes = 64 << 10;

// The bound of the family file that `literal` names ("\pref.txt",
// "\buffer\buf3.log"); no bound for the block list or any other.
size_t FamilyFileMaxBytes(std::string_view literal);

// A file or directory of the family's that the program cannot read or
// cannot write: what the controls take from it is not there, or what the
// parent saves there would be lost.
struct FamilyFileProblem {
  enum class Kind { kCannotBeRead, kCannotBeWritten };

  // As the parent knows it: "log.txt", "buffer/buf3.log", "buffer"; the
  // family's directory itself by its full path.
  std::string name;
  std::string path;
  // Why, as the system says it ("Permission denied") or as RegularFile
  // gives it ("it is a FIFO").
  std::string reason;
  Kind kind = Kind::kCannotBeWritten;
};

// Where the first contents of the family's files are: "defaults" beside
// the program where it has them (a build tree, an installation under a
// prefix of its own), else "defaults" of the system's configuration
// (/etc/pipkin/defaults), where the administrator's changes outlive every
// upgrade.
std::string DefaultsDirectory(
    const std::string& program_dir,
    const std::string& system_config_dir = kSystemConfigDirectory);

// The start of a run: makes the family's directory and its "buffer" where
// they are missing (for the user alone), and fills in each family file
// that is missing there: with the one an earlier installation kept beside
// the program, else with the installation's default (DefaultsDirectory).
// A file already there is never replaced, nor one that another run puts
// there meanwhile. Gives what cannot be read or written then
// (CheckFamilyFiles).
std::vector<FamilyFileProblem> PrepareFamilyDirectory(
    const AppDirectory& app,
    const std::string& system_config_dir = kSystemConfigDirectory);

// The family's files and directories that the program cannot read or write
// as they stand now. A file that cannot be read (no right to, something
// that is no regular file, one larger than its bound) is told as such
// rather than as one that cannot be written, though it is never saved over
// either. A missing file is fine while its directory can be written.
std::vector<FamilyFileProblem> CheckFamilyFiles(const AppDirectory& app);

// "/home/ann/.local/share/pipkin/log.txt cannot be written: Permission
// denied", "/home/ann/.local/share/pipkin/pref.txt cannot be read: it is a
// FIFO".
std::string DescribeProblem(const FamilyFileProblem& problem);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_FAMILY_DIRECTORY_H_
