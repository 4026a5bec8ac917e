#ifndef PIPKIN_STORAGE_SAVE_FILES_H_
#define PIPKIN_STORAGE_SAVE_FILES_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace pipkin {

// A save writes a temporary file beside its target and renames it over the
// target once complete. A save cut off halfway (the program killed, the
// machine off) leaves that file behind; its name tells it apart from
// anything else in the directory: ".nosurf.txt.pipkin-save-XXXXXX".

// The mkstemp() template of a save of `target`, in the target's directory.
std::string SaveTemplate(const std::string& target);

// True for a name SaveTemplate() gives, or one that earlier versions'
// saves of a family file or the settings file gave (".nosurf.txt.XXXXXX",
// "Pipkin.conf.XXXXXX").
bool IsSaveFileName(std::string_view name);

// Writes all of `bytes` to `fd`, however many writes it takes. False on
// an error.
bool WriteAllBytes(int fd, std::string_view bytes);

// Replaces the file at `path` with `bytes` through a temporary file, which
// is gone again whatever happens. New files get `permissions`. False on
// failure; the old file is then unchanged.
bool ReplaceFileBytes(const std::string& path, std::string_view bytes,
                      mode_t permissions);

// As ReplaceFileBytes, the new file given to `owner` and `group` before
// anything is written to it (-1 leaves either as the writer's): for the
// service, which writes files that an account must read but not change.
bool ReplaceFileBytesOwned(const std::string& path, std::string_view bytes,
                           mode_t permissions, uid_t owner, gid_t group);

// Creates the file at `path` with `bytes` and `permissions`, unless a file
// of that name exists: it is then left as it is. Never seen half written.
// False when nothing was created.
bool CreateFileBytes(const std::string& path, std::string_view bytes,
                     mode_t permissions);

// Saves of other runs of the program may be under way this moment: the
// program is not single-instance, and two runs of one user share their
// files. A save writes its temporary file within moments of making it, so
// one untouched for this long belongs to no save any more.
inline constexpr std::chrono::seconds kStaleSaveAge{60};

// Removes the regular files of `dir` (not of its subdirectories) that
// IsSaveFileName() knows and that were last written `min_age` or more ago.
// Gives how many went.
int RemoveStaleSaveFiles(const std::string& dir,
                         std::chrono::seconds min_age = kStaleSaveAge);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_SAVE_FILES_H_
