/*
 * Keeps the files of locked accounts in directories that root owns and the account's group may
 * read. Account names come from the system's user database through LookUpAccount, and paths are
 * built from two roots and the name. Prepare comes first: it makes the directories that Write,
 * AppendSurfLog, PrepareJournal and CompileListImage work in. CopyJournal publishes a readable
 * copy of the private journal, and Remove takes everything away again. Changes of owner and mode
 * go through open descriptors, so they reach the very object that was opened, and most failures
 * come back as a text, empty on success.
 */
#include "service/locked_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "addresscontrol/compiled_list_cache.h"
#include "storage/save_files.h"
#include "surflog/journal_store.h"
#include "surflog/sqlite_database.h"

namespace pipkin {
namespace {

constexpr mode_t kAccountDirectoryMode = 0750;
constexpr mode_t kAccountFileMode = 0640;
constexpr char kUsersDirectory[] = "/users/";
constexpr char kVerifiersDirectory[] = "/verifiers";
constexpr char kJournalDirectory[] = "/journal";
constexpr char kJournalName[] = "/activity.sqlite";
constexpr char kJournalCopyName[] = "/activity.sqlite.copy";

// The name is checked here as well as in LookUpAccount, because the database's own spelling is
// what later becomes a directory name. Copying it into a string frees the result from the lookup's
// buffer.
std::optional<LockedAccount> AccountOf(const passwd* entry) {
  if (!entry || !IsPlainAccountName(entry->pw_name)) return std::nullopt;
  return LockedAccount{entry->pw_name, entry->pw_uid, entry->pw_gid};
}

std::optional<LockedAccount> LookUp(uid_t uid, const char* name) {
  passwd entry;
  passwd* found = nullptr;
  // sysconf gives -1 where the system names no size; 16384 bytes then serve. An entry too large
  // for the buffer is an error and counts as no account.
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? suggested : 16384);
  // A null name selects the search by uid; with a name, the uid is ignored. An unknown account is
  // no error here but leaves found null, which AccountOf turns into none.
  int error =
      name ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
           : getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) return std::nullopt;
  return AccountOf(found);
}

// The directory made where it is missing and given to root (the writer)
// and `group`, whatever it was before: one left by an earlier lock keeps
// no rights of its own.
std::string PrepareDirectory(const std::string& path, mode_t mode,
                             gid_t group) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return path + ": " + std::strerror(errno);
  }
  // With O_NOFOLLOW and O_DIRECTORY, a link or a plain file that already stood at the path fails
  // here instead of being given away.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  // The mode is set again because mkdir's is cut by the umask, 0750 becoming 0700 under 077, and
  // because a directory that already existed kept its old one.
  bool given = fchown(fd, geteuid(), group) == 0 && fchmod(fd, mode) == 0;
  // Saved before close, which may change errno.
  int error = errno;
  close(fd);
  return given ? std::string() : path + ": " + std::strerror(error);
}

// Each regular file of the directory readable by `group`, no more.
void ShareFilesWith(const std::string& dir, gid_t group) {
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  // On success the listing owns dir_fd and closedir closes it; only on failure is it closed by
  // hand.
  DIR* listing = fdopendir(dir_fd);
  if (!listing) {
    close(dir_fd);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    // O_NONBLOCK keeps a FIFO without a writer from holding the open up, and O_NOFOLLOW passes
    // links by. Subdirectories, "." and ".." do open, but fail the test for a regular file.
    int fd = openat(dirfd(listing), entry->d_name,
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      // The group's right to read is given only once the group is the account's; otherwise the old
      // group would gain it.
      if (fchown(fd, geteuid(), group) == 0) fchmod(fd, kAccountFileMode);
    }
    close(fd);
  }
  closedir(listing);
}

}  // namespace

bool IsPlainAccountName(std::string_view name) {
  // With no leading dot and no slash, neither ".." nor a path gets through, while "a..b" is still
  // one plain directory name.
  if (name.empty() || name.size() > 64 || name.front() == '.' ||
      name.front() == '-') {
    return false;
  }
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

std::optional<LockedAccount> LookUpAccount(uid_t uid) {
  return LookUp(uid, nullptr);
}

std::optional<LockedAccount> LookUpAccount(const std::string& name) {
  if (!IsPlainAccountName(name)) return std::nullopt;
  return LookUp(0, name.c_str());
}

LockedPlaces::LockedPlaces(std::string state_root, std::string cache_root)
    : state_root_(std::move(state_root)), cache_root_(std::move(cache_root)) {}

LockedPlaces LockedPlaces::System() {
  return LockedPlaces("/var/lib/pipkin", "/var/cache/pipkin");
}

// The name is joined as given, so callers check it with IsPlainAccountName before they make or
// remove anything. For "kid" the system's place is /var/lib/pipkin/users/kid.
std::string LockedPlaces::AccountDirectory(std::string_view name) const {
  return state_root_ + kUsersDirectory + std::string(name);
}

std::string LockedPlaces::CacheDirectory(std::string_view name) const {
  return cache_root_ + kUsersDirectory + std::string(name);
}

std::string LockedPlaces::VerifierDirectory(std::string_view name) const {
  return state_root_ + kVerifiersDirectory + "/" + std::string(name);
}

std::string LockedPlaces::VerifierPath(std::string_view name) const {
  return VerifierDirectory(name) + "/" + kLockedSettingsName;
}

std::string LockedPlaces::FilePath(std::string_view account,
                                   const LockedFile& file) const {
  return AccountDirectory(account) + "/" + std::string(file.name);
}

std::string LockedPlaces::JournalPath(std::string_view name) const {
  return AccountDirectory(name) + kJournalDirectory + kJournalName;
}

std::string LockedPlaces::ReadableJournalPath(std::string_view name) const {
  return AccountDirectory(name) + kJournalName;
}

// Prepare gives this directory mode 0700, which is what keeps other accounts from searching it.
std::string LockedPlaces::UnreachablePlace() const {
  return state_root_ + kVerifiersDirectory;
}

bool LockedPlaces::IsLocked(std::string_view name) const {
  struct stat info;
  // lstat does not follow links, so whatever stands under that name counts as a lock.
  return IsPlainAccountName(name) &&
         lstat(AccountDirectory(name).c_str(), &info) == 0;
}

std::string LockedPlaces::Prepare(const LockedAccount& account) const {
  if (!IsPlainAccountName(account.name)) return "no plain account name";
  // The roots are the system's: readable by all, so that an account can
  // reach its own directory below them, and nothing of one account is
  // listed to another but its name.
  for (const std::string& root : {state_root_, state_root_ + "/users",
                                  cache_root_, cache_root_ + "/users"}) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error) return root + ": " + error.message();
  }
  std::string verifiers = state_root_ + kVerifiersDirectory;
  if (std::string problem = PrepareDirectory(verifiers, 0700, getegid());
      !problem.empty()) {
    return problem;
  }
  std::string dir = AccountDirectory(account.name);
  // The order matters: mkdir makes one level only, so the account's directory must come before the
  // buffer directory inside it.
  for (const std::string& path :
       {dir, dir + "/" + kLockedBufferName, CacheDirectory(account.name)}) {
    if (std::string problem =
            PrepareDirectory(path, kAccountDirectoryMode, account.gid);
        !problem.empty()) {
      return problem;
    }
  }
  // Files left from before get the present group and mode. ShareFilesWith does not descend, so the
  // private journal directory keeps its own rights.
  ShareFilesWith(dir, account.gid);
  ShareFilesWith(dir + "/" + kLockedBufferName, account.gid);
  ShareFilesWith(CacheDirectory(account.name), account.gid);
  return {};
}

std::string LockedPlaces::Write(const LockedAccount& account,
                                const LockedFile& file,
                                std::string_view bytes) const {
  std::string path = FilePath(account.name, file);
  // The new file gets the same group and mode that ShareFilesWith gives, so a replacement stays
  // readable to the account.
  if (!ReplaceFileBytesOwned(path, bytes, kAccountFileMode, -1, account.gid)) {
    return path + " cannot be written: " + std::strerror(errno);
  }
  return {};
}

std::string LockedPlaces::AppendSurfLog(const LockedAccount& account,
                                        std::string_view record) const {
  const LockedFile& log = *FindLockedFile(kLockedSurfLogName);
  std::string path = FilePath(account.name, log);
  int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
           kAccountFileMode);
  if (fd < 0) return path + " cannot be written: " + std::strerror(errno);
  std::string problem;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = path + " cannot be written: not a regular file";
  } else if (static_cast<size_t>(info.st_size) + record.size() >
             log.max_bytes) {
    problem = path + " is full: " + TooLargeReason(log.max_bytes);
  } else if (fchown(fd, geteuid(), account.gid) != 0 ||
             !WriteAllBytes(fd, record) || fsync(fd) != 0) {
    // The reason is put into words before ftruncate can change errno. Cutting back to the size
    // read above is right only while nobody else appends in between.
    problem = path + " cannot be written: " + std::strerror(errno);
    // A record lands whole or not at all.
    if (ftruncate(fd, info.st_size) != 0) problem += " (a part may be left)";
  }
  close(fd);
  return problem;
}

FileBytes LockedPlaces::Read(std::string_view account,
                             const LockedFile& file) const {
  return ReadRegularFile(FilePath(account, file), file.max_bytes);
}

int64_t LockedPlaces::JournalBytes(std::string_view name) const {
  int64_t bytes = 0;
  // The WAL may hold committed pages that have not reached the main file yet, so both are counted;
  // a missing one adds nothing.
  for (const char* end : {"", "-wal"}) {
    struct stat info;
    if (lstat((JournalPath(name) + end).c_str(), &info) == 0) {
      bytes += info.st_size;
    }
  }
  return bytes;
}

std::string LockedPlaces::PrepareJournal(const LockedAccount& account) const {
  if (!IsPlainAccountName(account.name)) return "no plain account name";
  // Makes just the last level, so the account's directory must already be there.
  return PrepareDirectory(AccountDirectory(account.name) + kJournalDirectory,
                          0700, getegid());
}

std::string LockedPlaces::CopyJournal(const LockedAccount& account) const {
  if (std::string problem = PrepareJournal(account); !problem.empty()) {
    return problem;
  }
  std::string live = JournalPath(account.name);
  std::string copy =
      AccountDirectory(account.name) + kJournalDirectory + kJournalCopyName;
  if (struct stat info; lstat(live.c_str(), &info) != 0) {
    // No run has written yet: the copy is of an empty journal.
    JournalStore empty(JournalStore::Options{live, {}, {}});
    if (std::string problem = empty.Open(); !problem.empty()) {
      return live + ": " + problem;
    }
  }
  // A copy left by an interrupted call would otherwise be opened as an existing database.
  unlink(copy.c_str());
  {
    SqliteDatabase journal;
    if (std::string problem =
            journal.Open(live, SqliteDatabase::Access::kReadOnly);
        !problem.empty()) {
      return live + ": " + problem;
    }
    // In milliseconds: a lock held by the journal's writer is waited out for up to ten seconds.
    journal.Execute("PRAGMA busy_timeout = 10000");
    SqliteDatabase made;
    if (std::string problem =
            made.Open(copy, SqliteDatabase::Access::kReadWrite);
        !problem.empty()) {
      return copy + ": " + problem;
    }
    // Page by page, of one consistent moment. Nothing waits for the disk:
    // a copy lost to a power cut is made again at the next reading.
    made.Execute("PRAGMA synchronous = OFF");
    if (!journal.CopyTo(made)) {
      unlink(copy.c_str());
      return live + " cannot be copied: " + made.error();
    }
    SqliteStatement mode = made.Prepare("PRAGMA journal_mode = DELETE");
    if (!mode || mode.Step() != SQLITE_ROW || mode.Text(0) != "delete") {
      unlink(copy.c_str());
      return copy + ": " + made.error();
    }
  }
  // The rights are set while the copy is still in root's private directory, so the account first
  // meets it finished. The rename then swaps it in at one stroke, and a reader with the old copy
  // open keeps that one.
  int fd = open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool given = fd >= 0 && fchown(fd, geteuid(), account.gid) == 0 &&
               fchmod(fd, kAccountFileMode) == 0;
  int error = errno;
  if (fd >= 0) close(fd);
  std::string readable = ReadableJournalPath(account.name);
  if (!given || rename(copy.c_str(), readable.c_str()) != 0) {
    // When the rights were given, it was the rename that failed, and its errno is the one to
    // report.
    if (given) error = errno;
    unlink(copy.c_str());
    return readable + " cannot be written: " + std::strerror(error);
  }
  return {};
}

std::string LockedPlaces::CompileListImage(const LockedAccount& account) const {
  std::string list = FilePath(account.name, *FindLockedFile(kLockedListName));
  std::optional<ListFileState> state = StatListFile(list);
  // A missing list blocks nothing, and one that is no file blocks all,
  // without an image either way.
  if (!state || !state->IsRegular()) return {};
  std::string cache_dir = CacheDirectory(account.name);
  CompiledListCache cache(list, cache_dir);
  std::string problem;
  // The browser checks only the blocks its checks read: the image is
  // checked whole here, where it is made, before it is trusted again.
  if (!cache.HoldsSoundImage(*state)) {
    CompiledListResult compiled = cache.Compile(*state);
    switch (compiled.status) {
      case CompiledListStatus::kDone:
        break;
      case CompiledListStatus::kOverBudget:
        cache.NoteRefusal(*state, compiled.problem);
        problem = list + " cannot be used: " + compiled.problem;
        break;
      case CompiledListStatus::kListUnreadable:
        problem = DescribeUnreadable(list, compiled.problem);
        break;
      default:
        problem = "the image of " + list + " could not be written";
        break;
    }
  }
  // Done after a failure too, and for an image that was already sound, so whatever regular files
  // the cache holds are readable to the account.
  ShareFilesWith(cache_dir, account.gid);
  return problem;
}

std::string LockedPlaces::Remove(std::string_view name) const {
  // Without this check an empty name would make the path of the whole users directory, and all
  // accounts would go.
  if (!IsPlainAccountName(name)) return "no plain account name";
  std::error_code error;
  for (const std::string& path : {AccountDirectory(name), CacheDirectory(name),
                                  VerifierDirectory(name)}) {
    // A path that does not exist is no error, so a removal that stopped halfway can simply be
    // called again.
    std::filesystem::remove_all(path, error);
    if (error) return path + ": " + error.message();
  }
  return {};
}

}  // namespace pipkin
