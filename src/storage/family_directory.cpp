/*
 * Finds the family's files under one directory, fills in the missing ones at the start of a run
 * and sorts out what is wrong with each. PrepareFamilyDirectory makes the directories, copies
 * first contents into place and ends in CheckFamilyFiles, which asks StateOfFile about each file
 * and turns bad states into problems. Both loops are driven by kFamilyFiles and pass over entries
 * without a default. Nothing is remembered between calls, so each answer reflects the disk at that
 * moment.
 */
#include "storage/family_directory.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/glib_memory.h"
#include "storage/regular_file.h"
#include "storage/save_files.h"

namespace pipkin {
namespace {

// The root needs its own case: "/" and "log.txt" give "/log.txt", not "//log.txt". A name may hold
// a separator itself, as "buffer/buf3.log" does.
std::string Join(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

// False when there is no `source` to copy, or it is no file of its kind.
bool CopyIfMissing(const std::string& source, const std::string& target,
                   size_t max_bytes) {
  FileBytes read = ReadRegularFile(source, max_bytes);
  if (read.status != ReadStatus::kRead) return false;
  // The result tells only that a source was read, so the caller looks no further even when the
  // target could not be made.
  CreateFileBytes(target, read.bytes, 0600);
  return true;
}

// Empty when the directory can be written, else why not.
std::string DirectoryProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  // Making or replacing an entry in a directory takes the right to search it as well as the right
  // to write it.
  if (access(path.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

std::string FamilyFilePath(const AppDirectory& app, FamilyFile file) {
  return Join(app.family_directory(), InfoOf(file).name);
}

// The checks run from reading to size to writing, so a file that fails several is told by the
// first: one that can be neither read nor written is kUnreadable.
FamilyFileState StateOfFile(const std::string& path, size_t max_bytes) {
  using Kind = FamilyFileState::Kind;
  RegularFile file = RegularFile::Open(path);
  struct stat info;
  switch (file.status()) {
    case ReadStatus::kMissing:
      // Made at its first save, unless the way to it is no directory.
      if (stat(path.c_str(), &info) != 0 && errno != ENOENT) {
        return {Kind::kUnwritable, std::strerror(errno)};
      }
      return {Kind::kMissing, {}};
    case ReadStatus::kUnreadable:
      // Tells a FIFO or directory from a regular file that may not be read. Where stat() fails as
      // well, the kind is unknown and the file stays kUnreadable.
      if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return {Kind::kNotRegularFile, file.reason()};
      }
      return {Kind::kUnreadable, file.reason()};
    case ReadStatus::kRead:
      break;
  }
  // A file exactly at its bound still passes: 65536 bytes are fine for a day file, 65537 are not.
  // With kNoBound this is never true.
  if (file.size() > max_bytes) {
    return {Kind::kUnreadable, TooLargeReason(max_bytes)};
  }
  // Asked with the rights this process writes with.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return {Kind::kUnwritable, std::strerror(errno)};
  }
  return {};
}

std::string DefaultsDirectory(const std::string& program_dir,
                              const std::string& system_config_dir) {
  GCharPtr beside(
      g_build_filename(program_dir.c_str(), kDefaultsDirectoryName, nullptr));
  if (g_file_test(beside.get(), G_FILE_TEST_IS_DIR)) return beside.get();
  GCharPtr system(g_build_filename(system_config_dir.c_str(),
                                   kDefaultsDirectoryName, nullptr));
  // Given without a test that it exists; a copy from a directory that is not there simply finds no
  // source.
  return system.get();
}

std::vector<FamilyFileProblem> PrepareFamilyDirectory(
    const AppDirectory& app, const std::string& system_config_dir) {
  const std::string& family = app.family_directory();
  // Making the inner directory makes the family's directory on the way. A failure is not handled
  // here, as CheckFamilyFiles looks at both directories at the end.
  g_mkdir_with_parents(Join(family, kScheduleDirectoryName).c_str(), 0700);
  std::string defaults = DefaultsDirectory(app.text(), system_config_dir);
  for (const FamilyFileInfo& info : kFamilyFiles) {
    // The entries kept in the settings directory have no default, so joining the names left here
    // to the family's directory gives their true paths.
    if (!info.has_default) continue;
    std::string target = Join(family, info.name);
    // Being there is enough: an empty or unreadable file also counts as the family's own and is
    // left alone.
    if (access(target.c_str(), F_OK) == 0) continue;
    // Earlier installations kept the family's files beside the program:
    // what the family had there comes along. A default the installation
    // lacks leaves the file missing, as the program reads it empty.
    if (!app.portable() &&
        CopyIfMissing(Join(app.text(), info.name), target, info.max_bytes)) {
      continue;
    }
    CopyIfMissing(Join(defaults, info.name), target, info.max_bytes);
  }
  return CheckFamilyFiles(app);
}

std::vector<FamilyFileProblem> CheckFamilyFiles(const AppDirectory& app) {
  std::vector<FamilyFileProblem> problems;
  const std::string& family = app.family_directory();
  if (std::string reason = DirectoryProblem(family); !reason.empty()) {
    problems.push_back({family, family, reason});
    // Every file below would fail for the same cause, so the directory is told alone.
    return problems;
  }
  std::string schedule = Join(family, kScheduleDirectoryName);
  std::string schedule_problem = DirectoryProblem(schedule);
  if (!schedule_problem.empty()) {
    problems.push_back({kScheduleDirectoryName, schedule, schedule_problem});
  }
  for (const FamilyFileInfo& info : kFamilyFiles) {
    if (!info.has_default) continue;
    // A bad "buffer" is told once instead of once more for each of the seven day files in it.
    if (info.place == FamilyPlace::kScheduleDirectory &&
        !schedule_problem.empty()) {
      continue;
    }
    std::string path = Join(family, info.name);
    FamilyFileState state = StateOfFile(path, info.max_bytes);
    switch (state.kind) {
      case FamilyFileState::Kind::kUnreadable:
      case FamilyFileState::Kind::kNotRegularFile:
        problems.push_back({info.name, path, state.reason,
                            FamilyFileProblem::Kind::kCannotBeRead});
        break;
      case FamilyFileState::Kind::kUnwritable:
        // The kind left out here defaults to kCannotBeWritten.
        problems.push_back({info.name, path, state.reason});
        break;
      case FamilyFileState::Kind::kFine:
      // Missing is no problem here because the directory the file would be made in has passed its
      // check above.
      case FamilyFileState::Kind::kMissing:
        break;
    }
  }
  return problems;
}

}  // namespace pipkin
