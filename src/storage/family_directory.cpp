#include "storage/family_directory.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/glib_memory.h"
#include "storage/family_keeper.h"
#include "storage/regular_file.h"
#include "storage/save_files.h"

namespace pipkin {
namespace {

constexpr char kBufferDirectory[] = "\\buffer";
constexpr std::array<const char*, 10> kFamilyFiles = {
    "\\nosurf.txt",       "\\pref.txt",         "\\log.txt",
    "\\buffer\\buf1.log", "\\buffer\\buf2.log", "\\buffer\\buf3.log",
    "\\buffer\\buf4.log", "\\buffer\\buf5.log", "\\buffer\\buf6.log",
    "\\buffer\\buf7.log"};

// "buffer/buf3.log" of "\buffer\buf3.log".
std::string NameOf(std::string_view literal) {
  std::string name(literal.substr(1));
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// False when there is no `source` to copy, or it is no file of its kind.
bool CopyIfMissing(const std::string& source, const std::string& target,
                   size_t max_bytes) {
  FileBytes read = ReadRegularFile(source, max_bytes);
  if (read.status != ReadStatus::kRead) return false;
  CreateFileBytes(target, read.bytes, 0600);
  return true;
}

// Empty when the directory can be written, else why not.
std::string DirectoryProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  int wanted = IsKept(path) ? R_OK | X_OK : W_OK | X_OK;
  if (access(path.c_str(), wanted) != 0) return std::strerror(errno);
  return {};
}

// Empty when the file can be read as its reader reads it, else why not.
std::string ReadProblem(const std::string& path, size_t max_bytes) {
  RegularFile file = RegularFile::Open(path);
  if (file.status() == ReadStatus::kUnreadable) return file.reason();
  if (file.status() == ReadStatus::kRead && file.size() > max_bytes) {
    return TooLargeReason(max_bytes);
  }
  return {};
}

std::string FileProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // Made at its first save.
    return errno == ENOENT ? std::string() : std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // A kept file is saved by its keeper.
  if (!IsKept(path) && access(path.c_str(), W_OK) != 0) {
    return std::strerror(errno);
  }
  return {};
}

}  // namespace

size_t FamilyFileMaxBytes(std::string_view literal) {
  if (literal == "\\pref.txt") return kFavoritesMaxBytes;
  if (literal == "\\log.txt") return kSurfLogMaxBytes;
  if (literal == kGrantsFile) return kGrantsMaxBytes;
  if (literal.starts_with(kBufferDirectory) &&
      literal.size() > sizeof kBufferDirectory) {
    return kDayFileMaxBytes;
  }
  return std::numeric_limits<size_t>::max();
}

std::string DefaultsDirectory(const std::string& program_dir,
                              const std::string& system_config_dir) {
  GCharPtr beside(
      g_build_filename(program_dir.c_str(), kDefaultsDirectoryName, nullptr));
  if (g_file_test(beside.get(), G_FILE_TEST_IS_DIR)) return beside.get();
  GCharPtr system(g_build_filename(system_config_dir.c_str(),
                                   kDefaultsDirectoryName, nullptr));
  return system.get();
}

std::vector<FamilyFileProblem> PrepareFamilyDirectory(
    const AppDirectory& app, const std::string& system_config_dir) {
  g_mkdir_with_parents(app.DataPath(kBufferDirectory).c_str(), 0700);
  AppDirectory defaults(DefaultsDirectory(app.text(), system_config_dir));
  AppDirectory beside_program(app.text());
  for (const char* literal : kFamilyFiles) {
    std::string target = app.DataPath(literal);
    if (access(target.c_str(), F_OK) == 0) continue;
    // Earlier installations kept the family's files beside the program:
    // what the family had there comes along. A default the installation
    // lacks leaves the file missing, as the program reads it empty.
    size_t max_bytes = FamilyFileMaxBytes(literal);
    if (!app.portable() &&
        CopyIfMissing(beside_program.DataPath(literal), target, max_bytes)) {
      continue;
    }
    CopyIfMissing(defaults.DataPath(literal), target, max_bytes);
  }
  return CheckFamilyFiles(app);
}

std::vector<FamilyFileProblem> CheckFamilyFiles(const AppDirectory& app) {
  std::vector<FamilyFileProblem> problems;
  const std::string& family = app.family_directory();
  if (std::string reason = DirectoryProblem(family); !reason.empty()) {
    problems.push_back({family, family, reason});
    return problems;
  }
  std::string buffer = app.DataPath(kBufferDirectory);
  std::string buffer_problem = DirectoryProblem(buffer);
  if (!buffer_problem.empty()) {
    problems.push_back({NameOf(kBufferDirectory), buffer, buffer_problem});
  }
  for (std::string_view literal : kFamilyFiles) {
    if (literal.starts_with("\\buffer\\") && !buffer_problem.empty()) {
      continue;
    }
    std::string path = app.DataPath(literal);
    if (std::string reason = ReadProblem(path, FamilyFileMaxBytes(literal));
        !reason.empty()) {
      problems.push_back({NameOf(literal), path, reason,
                          FamilyFileProblem::Kind::kCannotBeRead});
    } else if (reason = FileProblem(path); !reason.empty()) {
      problems.push_back({NameOf(literal), path, reason});
    }
  }
  return problems;
}

std::string DescribeProblem(const FamilyFileProblem& problem) {
  if (problem.kind == FamilyFileProblem::Kind::kCannotBeRead) {
    return DescribeUnreadable(problem.path, problem.reason);
  }
  return problem.path + " cannot be written: " + problem.reason;
}

}  // namespace pipkin
