#include "storage/save_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "storage/family_file.h"

namespace pipkin {
namespace {

constexpr std::string_view kSaveMark = ".pipkin-save-";
// What mkstemp() puts in place of "XXXXXX".
constexpr size_t kUniqueLength = 6;

// The name before the mkstemp() suffix that earlier versions gave a save
// of `info`'s file: ".nosurf.txt." for the family's files, "Pipkin.conf."
// for the settings.
std::string EarlierSaveStem(const FamilyFileInfo& info) {
  std::string_view name = info.name;
  name = name.substr(name.rfind('/') + 1);
  std::string stem = info.place == FamilyPlace::kSettingsDirectory ? "" : ".";
  stem.append(name);
  stem.push_back('.');
  return stem;
}

// How many of capitals, small letters and digits `text` mixes; 0 when it
// holds anything else or is not as long as mkstemp()'s part.
int UniqueSuffixClasses(std::string_view text) {
  if (text.size() != kUniqueLength) return 0;
  bool upper = false, lower = false, digit = false;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (c >= 'a' && c <= 'z') {
      lower = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return 0;
    }
  }
  return upper + lower + digit;
}

// A whole file of `bytes` under a save's name beside `path`; its name, or
// empty when it could not be made.
std::string WriteSaveFile(const std::string& path, std::string_view bytes,
                          mode_t permissions, uid_t owner = -1,
                          gid_t group = -1) {
  std::string temp = SaveTemplate(path);
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return {};
  // Owner first: the rights are then those of the new owner from the start.
  bool owned =
      (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) ||
      fchown(fd, owner, group) == 0;
  bool saved = owned && fchmod(fd, permissions) == 0 &&
               WriteAllBytes(fd, bytes) && fsync(fd) == 0;
  if (close(fd) != 0) saved = false;
  if (saved) return temp;
  unlink(temp.c_str());
  return {};
}

}  // namespace

bool WriteAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string SaveTemplate(const std::string& target) {
  size_t slash = target.rfind('/');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  std::string pattern = target.substr(0, name);
  pattern.push_back('.');
  pattern.append(target, name);
  pattern.append(kSaveMark);
  pattern.append(kUniqueLength, 'X');
  return pattern;
}

bool IsSaveFileName(std::string_view name) {
  if (name.size() <= kUniqueLength) return false;
  int classes = UniqueSuffixClasses(name.substr(name.size() - kUniqueLength));
  if (classes == 0) return false;
  std::string_view rest = name.substr(0, name.size() - kUniqueLength);
  if (rest.size() > kSaveMark.size() + 1 && rest.front() == '.' &&
      rest.substr(rest.size() - kSaveMark.size()) == kSaveMark) {
    return true;
  }
  // The earlier names carry no mark of their own. mkstemp()'s six
  // characters nearly always mix kinds; a parent's "Pipkin.conf.backup"
  // or ".log.txt.BACKUP" does not, and stays.
  if (classes < 2) return false;
  for (const FamilyFileInfo& info : kFamilyFiles) {
    if (info.saved_under_plain_suffix && rest == EarlierSaveStem(info)) {
      return true;
    }
  }
  return false;
}

bool ReplaceFileBytes(const std::string& path, std::string_view bytes,
                      mode_t permissions) {
  return ReplaceFileBytesOwned(path, bytes, permissions, -1, -1);
}

bool ReplaceFileBytesOwned(const std::string& path, std::string_view bytes,
                           mode_t permissions, uid_t owner, gid_t group) {
  std::string temp = WriteSaveFile(path, bytes, permissions, owner, group);
  if (temp.empty()) return false;
  if (rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

bool CreateFileBytes(const std::string& path, std::string_view bytes,
                     mode_t permissions) {
  std::string temp = WriteSaveFile(path, bytes, permissions);
  if (temp.empty()) return false;
  // Unlike a rename, a link never takes the place of a file.
  bool created = link(temp.c_str(), path.c_str()) == 0;
  unlink(temp.c_str());
  return created;
}

int RemoveStaleSaveFiles(const std::string& dir, std::chrono::seconds min_age) {
  DIR* listing = opendir(dir.c_str());
  if (!listing) return 0;
  int removed = 0;
  time_t now = time(nullptr);
  while (const dirent* entry = readdir(listing)) {
    if (!IsSaveFileName(entry->d_name)) continue;
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    // A clock set back leaves files from the future: they are kept, being
    // of unknown age.
    if (now - info.st_mtime < min_age.count()) continue;
    if (unlinkat(dirfd(listing), entry->d_name, 0) == 0) ++removed;
  }
  closedir(listing);
  return removed;
}

}  // namespace pipkin
