#ifndef PIPKIN_SERVICE_LOCKED_PLACE_H_
#define PIPKIN_SERVICE_LOCKED_PLACE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "service/family_files.h"
#include "storage/regular_file.h"

namespace pipkin {

// An account whose family files the service keeps.
struct LockedAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The account of `uid` in the system's user database; none for an unknown
// one or a name that could not name a directory (see IsPlainAccountName).
std::optional<LockedAccount> LookUpAccount(uid_t uid);
std::optional<LockedAccount> LookUpAccount(const std::string& name);

// Letters, digits, "_", "-" and "." (not first), as account names are: a
// name that could step out of its directory is none.
bool IsPlainAccountName(std::string_view name);

// Where the system keeps the family files of locked accounts:
// STATE/users/NAME/ (the files, root's, in the account's group: readable by
// the account, written by the service alone), STATE/verifiers/NAME/Pipkin.conf
// (the password's verifier and the count of wrong tries: root's alone) and
// CACHE/users/NAME/ (the list's compiled images, readable by the account).
class LockedPlaces {
 public:
  LockedPlaces(std::string state_root, std::string cache_root);
  // /var/lib/pipkin and /var/cache/pipkin.
  static LockedPlaces System();

  const std::string& state_root() const { return state_root_; }
  std::string AccountDirectory(std::string_view name) const;
  std::string CacheDirectory(std::string_view name) const;
  // A settings file of its own, in a directory of its own: a settings
  // store takes the settings file's name beside the path it is given.
  std::string VerifierDirectory(std::string_view name) const;
  std::string VerifierPath(std::string_view name) const;
  std::string FilePath(std::string_view account, const LockedFile& file) const;
  // The account's activity journal, which the service alone opens: in a
  // directory of root's alone, so that no process of the account can take
  // the database's locks and hold its writer up.
  std::string JournalPath(std::string_view name) const;
  // The copy of it that the account's processes read, beside its files.
  std::string ReadableJournalPath(std::string_view name) const;

  // Whether the account's directory exists: what it holds then rules, and
  // a program that cannot reach the service must not fall back to files of
  // the account's own.
  bool IsLocked(std::string_view name) const;
  // A directory that no account but root's may search: whatever is read
  // below it is unreadable to the account, and blocks what it controls.
  std::string UnreachablePlace() const;

  // Makes the account's directories where they are missing and gives them
  // (again) to root and the account's group, readable by the group alone.
  // Empty, or why not.
  std::string Prepare(const LockedAccount& account) const;

  // Replaces the file whole, readable by the account; empty or why not.
  std::string Write(const LockedAccount& account, const LockedFile& file,
                    std::string_view bytes) const;
  // Adds the record at the end of the surf log, whole or not at all: a log
  // that would pass its bound takes no more. Empty or why not.
  std::string AppendSurfLog(const LockedAccount& account,
                            std::string_view record) const;
  FileBytes Read(std::string_view account, const LockedFile& file) const;

  // The size of the journal and its WAL; 0 where there is none.
  int64_t JournalBytes(std::string_view name) const;
  // Makes the journal's directory where it is missing; empty or why not.
  std::string PrepareJournal(const LockedAccount& account) const;
  // Replaces the account's readable copy of its journal with one of what
  // the journal holds now (a journal made empty where there is none yet),
  // in rollback mode: its readers need no file beside it, and nothing
  // writes it once it is in place. Empty or why not.
  std::string CopyJournal(const LockedAccount& account) const;

  // Makes the compiled image of the account's list where it is missing, in
  // the cache readable by the account. Empty, or why the list's image is
  // not there (the account's processes then compile it for themselves, or
  // block everything, as for any list they cannot use).
  std::string CompileListImage(const LockedAccount& account) const;

  // The account's directories, verifier and cache removed; empty or why not.
  std::string Remove(std::string_view name) const;

 private:
  std::string state_root_;
  std::string cache_root_;
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_LOCKED_PLACE_H_
