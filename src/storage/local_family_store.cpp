/*
 * Reads and saves the family's files directly in the user's own directories. Each operation on a
 * file gets its path from PathForMapping, and its bound, save mode and other traits from the
 * file's InfoOf entry, so a change in that table changes what happens here. Looking for problems
 * and filling in missing files is left to the family directory functions, while the password
 * verifier goes through SettingsStore, which works on this same store. The object holds only the
 * two locations.
 */
#include "storage/local_family_store.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/glib_memory.h"
#include "storage/family_directory.h"
#include "storage/save_files.h"
#include "storage/settings_store.h"
#include "storage/text_line_file.h"

namespace pipkin {
namespace {

constexpr char kPasswordSetting[] = "Password";

// "2024-03-09" of now, local time.
std::string TodaysDate() {
  GDateTime* now = g_date_time_new_now_local();
  GCharPtr text(g_date_time_format(now, "%Y-%m-%d"));
  g_date_time_unref(now);
  return text.get();
}

std::string DirectoryOfPath(const std::string& path) {
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

}  // namespace

LocalFamilyStore::LocalFamilyStore(AppDirectory app,
                                   std::string settings_directory)
    : app_(std::move(app)), settings_directory_(std::move(settings_directory)) {
  // "/home/ann/conf//" becomes "/home/ann/conf", as DirectoryOf promises no trailing separator;
  // the size test keeps "/" itself from becoming empty.
  while (settings_directory_.size() > 1 && settings_directory_.back() == '/') {
    settings_directory_.pop_back();
  }
}

LocalFamilyStore::LocalFamilyStore(AppDirectory app)
    : LocalFamilyStore(app, app.family_directory()) {}

LocalFamilyStore LocalFamilyStore::ForCurrentUser() {
  GCharPtr settings(
      g_build_filename(g_get_user_config_dir(), "Moravik", nullptr));
  return LocalFamilyStore(AppDirectory::OfRunningProgram(), settings.get());
}

std::string LocalFamilyStore::DirectoryOf(FamilyPlace place) const {
  switch (place) {
    case FamilyPlace::kFamilyDirectory:
      return app_.family_directory();
    case FamilyPlace::kScheduleDirectory:
      // Taken from the path of day 1, "buffer/buf1.log" under the family's directory; the other
      // day files lie in the same place.
      return DirectoryOfPath(FamilyFilePath(app_, FamilyFile::kDay1));
    case FamilyPlace::kSettingsDirectory:
      return settings_directory_;
  }
  return app_.family_directory();
}

std::string LocalFamilyStore::PathForMapping(FamilyFile file) const {
  const FamilyFileInfo& info = InfoOf(file);
  // Schedule files need no case of their own, since their names already start with "buffer/".
  if (info.place != FamilyPlace::kSettingsDirectory) {
    return FamilyFilePath(app_, file);
  }
  GCharPtr path(
      g_build_filename(settings_directory_.c_str(), info.name, nullptr));
  return path.get();
}

FileBytes LocalFamilyStore::Read(FamilyFile file) const {
  return ReadRegularFile(PathForMapping(file), InfoOf(file).max_bytes);
}

FamilyWrite LocalFamilyStore::Write(FamilyFile file, std::string_view bytes) {
  const FamilyFileInfo& info = InfoOf(file);
  std::string path = PathForMapping(file);
  FamilyWrite write;
  // The reason is read from errno at once, before another call can change it.
  if (info.save_makes_directory &&
      g_mkdir_with_parents(DirectoryOfPath(path).c_str(), 0700) != 0) {
    write.reason = std::strerror(errno);
    return write;
  }
  // Files with a mode of their own, the grants and the settings, get it again at each save.
  // ReplaceFileBytes tells only whether it succeeded, so a failure here leaves the reason empty.
  if (info.save_mode != 0) {
    write.written = ReplaceFileBytes(path, bytes, info.save_mode);
    return write;
  }
  // The file keeps the rights the family gave it.
  TextLineFile text(path, TextLineFile::Mode::kReplace);
  text.WriteBytes(bytes);
  // Close() gives the outcome of the save, so the reason is asked for only after it.
  write.written = text.Close();
  write.reason = text.write_reason();
  return write;
}

FamilyWrite LocalFamilyStore::Append(FamilyFile file,
                                     std::string_view records) {
  std::string path = PathForMapping(file);
  // Where that directory cannot be made either, the write fails as any.
  if (InfoOf(file).save_makes_directory) {
    g_mkdir_with_parents(DirectoryOfPath(path).c_str(), 0700);
  }
  TextLineFile text(path, TextLineFile::Mode::kAppend);
  text.WriteBytes(records);
  FamilyWrite write;
  write.written = text.Close();
  write.reason = text.write_reason();
  return write;
}

bool LocalFamilyStore::Remove(FamilyFile file) {
  // A file that was not there counts as removed, since the caller wants it gone.
  return unlink(PathForMapping(file).c_str()) == 0 || errno == ENOENT;
}

std::string LocalFamilyStore::KeepDamagedFileAside(FamilyFile file,
                                                   std::string& reason) {
  std::string path = PathForMapping(file);
  std::string stem = path + ".damaged-" + TodaysDate();
  // The first try takes the plain dated name, the later ones add "-2" to "-99"; after 99 taken
  // names it gives up with EEXIST.
  for (int attempt = 1; attempt < 100; ++attempt) {
    std::string aside =
        attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
    // A link, unlike a rename, never takes the place of a file kept aside
    // before; the damaged file is never deleted, only moved.
    if (link(path.c_str(), aside.c_str()) == 0) {
      if (unlink(path.c_str()) == 0) return aside;
      // The reason is saved before the second unlink(), which may overwrite errno. That call takes
      // the new name back, so that a failed move leaves the file under its old name only.
      reason = std::strerror(errno);
      unlink(aside.c_str());
      return {};
    }
    // Only a taken name is worth another try; a missing right or a missing file would fail the
    // same way under the next name.
    if (errno != EEXIST) {
      reason = std::strerror(errno);
      return {};
    }
  }
  reason = std::strerror(EEXIST);
  return {};
}

FamilyFileState LocalFamilyStore::State(FamilyFile file) const {
  // The bound is the one Read uses, so a file too large for Read is told as unreadable here too.
  return StateOfFile(PathForMapping(file), InfoOf(file).max_bytes);
}

std::vector<FamilyFileProblem> LocalFamilyStore::Prepare() {
  std::vector<FamilyFileProblem> problems = PrepareFamilyDirectory(app_);
  for (FamilyPlace place :
       {FamilyPlace::kFamilyDirectory, FamilyPlace::kScheduleDirectory,
        FamilyPlace::kSettingsDirectory}) {
    // The settings directory is swept as well, though PrepareFamilyDirectory does not deal with
    // it. The problems returned are those found before the sweep.
    RemoveStaleSaveFiles(DirectoryOf(place));
  }
  return problems;
}

std::vector<FamilyFileProblem> LocalFamilyStore::Problems() const {
  return CheckFamilyFiles(app_);
}

std::optional<std::string> LocalFamilyStore::PasswordVerifier() const {
  // A value that is there but cannot be decoded is a password all the
  // same, which no typed text matches.
  if (!SettingsStore::HasSettingOf(*this, kPasswordSetting)) {
    return std::nullopt;
  }
  return SettingsStore::ReadSettingOf(*this, kPasswordSetting).value_or("");
}

bool LocalFamilyStore::StorePasswordVerifier(std::string_view verifier) {
  return SettingsStore(*this).WriteSetting(kPasswordSetting, verifier);
}

}  // namespace pipkin
