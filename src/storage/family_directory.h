#ifndef PIPKIN_STORAGE_FAMILY_DIRECTORY_H_
#define PIPKIN_STORAGE_FAMILY_DIRECTORY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "storage/app_directory.h"
#include "storage/family_file.h"
#include "storage/family_store.h"

namespace pipkin {

// Where `file` lies in the family's directory that `app` locates; the
// settings are elsewhere (LocalFamilyStore).
std::string FamilyFilePath(const AppDirectory& app, FamilyFile file);

// What the file at `path` is now, its reader taking up to `max_bytes`.
FamilyFileState StateOfFile(const std::string& path, size_t max_bytes);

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

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_FAMILY_DIRECTORY_H_
