#ifndef PIPKIN_STORAGE_FAMILY_STORE_H_
#define PIPKIN_STORAGE_FAMILY_STORE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/family_file.h"
#include "storage/regular_file.h"

namespace pipkin {

// What a file is now, as its reader and its writer would find it.
struct FamilyFileState {
  enum class Kind {
    kFine,
    // Not there: it reads as empty, and its first save makes it.
    kMissing,
    // It cannot be read now (no right to, an I/O error, larger than its
    // bound): what it holds is unknown, and nothing saves over it.
    kUnreadable,
    // Something else stands in its place: a directory, a FIFO, a device.
    kNotRegularFile,
    // It can be read, but a save would not land: no right to write it.
    kUnwritable,
  };
  Kind kind = Kind::kFine;
  // Why, for all but the fine and the missing: the system's words
  // ("Permission denied") or what it is ("it is a FIFO").
  std::string reason;

  bool operator==(const FamilyFileState&) const = default;
};

// How a save or an append went.
struct FamilyWrite {
  bool written = false;
  // Why not, as the system says it, when it says anything.
  std::string reason;
};

// What a store that checks the parental password itself answers a try.
struct PasswordVerdict {
  enum class Kind {
    kRight,
    kWrong,       // wait_seconds: before the next try is checked
    kWait,        // wait_seconds: the try came too early and was not checked
    kNoPassword,  // none is set
    kFailed,      // reason: the store could not tell
  };
  Kind kind = Kind::kFailed;
  int wait_seconds = 0;
  std::string reason;
};

// The parental password of a store that keeps its verifier, and the count
// of wrong tries, where this process cannot read them: the store checks a
// typed password and gives the verdict, and a right one lets this process
// save what only a parent may.
class PasswordChecker {
 public:
  virtual ~PasswordChecker() = default;
  virtual bool HasPassword() = 0;
  // Wrong tries are counted by the store, and come slower after a few.
  virtual PasswordVerdict CheckPassword(std::string_view typed) = 0;
  // False when it could not be stored; the old one then stays in force.
  virtual bool StorePassword(std::string_view password) = 0;
  // Seconds until the next try is checked, as the last verdict said.
  virtual int SecondsToWait() = 0;
};

// The one owner of the family's files: it knows where each lies, reads
// it, saves it and tells what is wrong with it. The controls above it go
// through it for every file of theirs and never spell a path; which store
// they have (the files of the user's own, or a service that writes them
// for a locked account) is not theirs to know.
class FamilyStore {
 public:
  virtual ~FamilyStore() = default;

  // Where the file lies, for what must open it by itself: the compiled
  // block list maps it and watches it, the journal's database keeps it
  // open, the boxes that show a long file a slice at a time mark and read
  // it. The parent is told of a file by this path too. None of them writes
  // there; every change goes through the store.
  virtual std::string PathForMapping(FamilyFile file) const = 0;

  // The whole file, within its bound (InfoOf): a larger one is unreadable.
  // A missing file reads as missing, with no bytes.
  virtual FileBytes Read(FamilyFile file) const = 0;
  // Replaces the file whole with `bytes`, or leaves it as it was: the new
  // content is never seen half written.
  virtual FamilyWrite Write(FamilyFile file, std::string_view bytes) = 0;
  // Adds `records` at the file's end (making it when missing): they land
  // whole or not at all. A UTF-16 file gets them in its own encoding.
  virtual FamilyWrite Append(FamilyFile file, std::string_view records) = 0;
  // Removes the file; false when it was there and stays.
  virtual bool Remove(FamilyFile file) = 0;
  // Moves a damaged file out of the way, to "NAME.damaged-DATE" beside it
  // (today's date; "-2", "-3" ... when that is taken), never deleting it.
  // Gives the new path, or empty with `reason` when it could not be moved.
  virtual std::string KeepDamagedFileAside(FamilyFile file,
                                           std::string& reason) = 0;

  // What the file is now. A file both unreadable and unwritable is told as
  // unreadable.
  virtual FamilyFileState State(FamilyFile file) const = 0;

  // The start of a run: the family's directories made and the files with
  // a default filled in where they are missing (a file already there is
  // never replaced), and what cut-off saves left behind cleared away.
  // Gives what cannot be read or written then (Problems).
  virtual std::vector<FamilyFileProblem> Prepare() = 0;
  // The family's files with a default, and their directories, that cannot
  // be read or written as they stand now.
  virtual std::vector<FamilyFileProblem> Problems() const = 0;

  // The parental password's verifier, wherever the store keeps it; none
  // when no password is set. A store may keep it where the child's account
  // cannot read it: this is the one way to it.
  virtual std::optional<std::string> PasswordVerifier() const = 0;
  // False when it could not be stored; the old one then stays in force.
  virtual bool StorePasswordVerifier(std::string_view verifier) = 0;
  // The store's own check of the parental password, for a store that keeps
  // the verifier out of this process's reach (PasswordVerifier() then gives
  // none); null for one that hands the verifier out.
  virtual PasswordChecker* password_checker() { return nullptr; }

  // Where the compiled images of the block list are made, for the program
  // and its page processes to map; empty: the user's own cache, where the
  // program makes them itself.
  virtual std::string ListImageDirectory() const { return {}; }

  // Brings the file at PathForMapping up to what was written, for a store
  // whose readers read a copy of a file that only another process opens
  // (the activity journal of a locked account). Empty, or why it could
  // not: the copy then is as old as it was.
  virtual std::string RefreshForReading(FamilyFile) const { return {}; }
};

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_FAMILY_STORE_H_
