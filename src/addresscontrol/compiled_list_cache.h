#ifndef PIPKIN_ADDRESSCONTROL_COMPILED_LIST_CACHE_H_
#define PIPKIN_ADDRESSCONTROL_COMPILED_LIST_CACHE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "addresscontrol/block_list.h"
#include "addresscontrol/system_lists.h"
#include "storage/family_store.h"

namespace pipkin {

// What tells one version of the block list file from another: its identity
// (device and inode), size and modification time to the nanosecond, which
// name its image, and its type, rights and owner, so that a list that could
// not be read is tried again once it may be.
struct ListFileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  // Why it could not be looked at (errno); the rest is then zero.
  int error = 0;
  bool operator==(const ListFileState&) const = default;

  // A regular file, which may be compiled; anything else cannot be read.
  bool IsRegular() const { return error == 0 && S_ISREG(mode); }
  // Why a state that is not regular cannot be read.
  std::string UnreadableReason() const;
};

// None when the file is missing: the path leads to nothing.
std::optional<ListFileState> StatListFile(const std::string& path);

// "$XDG_CACHE_HOME/pipkin": where the compiled images of the user's block
// list are kept.
std::string CompiledListDirectory();
// Where the compiled images of the store's block list are kept: where the
// store has them made (a locked account's service), else
// CompiledListDirectory().
std::string CompiledListDirectoryOf(const FamilyStore& family_files);

// How a compile of the list ended.
enum class CompiledListStatus {
  kDone,
  // The list changed while it was being compiled: the image would carry a
  // name that is not its own, so none was kept.
  kListChanged,
  kListUnreadable,
  kOverBudget,
  kOutOfMemory,
  // The image could not be written to, or read back from, the directory.
  kWriteFailed,
};

struct CompiledListResult {
  CompiledListStatus status;
  std::optional<BlockList> list;  // with kDone only
  // Why, with kListUnreadable and kOverBudget (see WriteCompiledBlockList).
  std::string problem;
};

// The compiled images of one block list file in a cache directory. An
// image is a file of its own, named after the list's path, its state and
// the image format, so that an image found under the name of the list as
// it stands is the compile of that very list; it is mapped read-only, so
// that the program and each of its web processes share one copy in
// memory, and an unchanged list is never compiled twice.
//
// Only the program writes images: a new one is written whole under a
// temporary name of ours and renamed into place, never changed after, so
// that a mapping of it stays good while its file is replaced or removed.
class CompiledListCache {
 public:
  // The lines of `system` are compiled into each image with the list's,
  // and tell its name apart from an image of other system lists.
  CompiledListCache(std::string list_path, std::string directory,
                    SystemLists system = FindSystemLists());

  const std::string& list_path() const { return list_path_; }
  const std::string& directory() const { return directory_; }

  // Where the image of the list in `state` is, or would be.
  std::string ImagePath(const ListFileState& state) const;

  // The image of the list in `state`, mapped. None when there is none, or
  // when what is there is not an image of the current format with a sound
  // header and block sums: it is then never used, only replaced. The
  // blocks of a large image are checked as checks first read them, so
  // that only what checks touch is read into memory; a list that found
  // one damaged blocks everything (BlockList::IsDamaged) until replaced.
  std::optional<BlockList> Map(const ListFileState& state) const;

  // Compiles the list, which the caller found in `state`, into its image,
  // removes the images of earlier versions of the list and maps the new
  // one.
  CompiledListResult Compile(
      const ListFileState& state,
      const CompileBudget& budget = CompileBudget::ForThisMachine()) const;

  // Whether the image of the list in `state` is there and whole, every
  // block of it checked: read through the file, not mapped, so that what
  // it reads stays in no process's memory. For whoever makes the images,
  // before it trusts one it finds.
  bool HoldsSoundImage(const ListFileState& state) const;

  // Removes the image of the list in `state`, found damaged, so that the
  // next Map finds none and it is compiled anew.
  void Discard(const ListFileState& state) const;

  // Whether a compile of the list is being written into the directory now,
  // by this or another process.
  bool CompileUnderWay() const;

  // A list refused for its budget leaves a note of why where its image
  // would be, so that the web processes take the program's word for it
  // rather than waiting, then compiling it again each for itself.
  void NoteRefusal(const ListFileState& state, const std::string& why) const;
  // The note of the list in `state`, if it was refused.
  std::optional<std::string> Refusal(const ListFileState& state) const;

 private:
  std::string StateName(const ListFileState& state) const;
  std::string NamePrefix() const;
  int OpenImageUnderOtherPath(const ListFileState& state) const;
  std::string TempPrefix() const;
  void RemoveOldFiles(const std::string& keep) const;

  std::string list_path_;
  std::string directory_;
  std::string list_key_;  // the list's path, hashed: part of every name
  SystemLists system_;
  std::string system_key_;  // their fingerprint, hashed; empty for none
};

// The list compiled into memory of this process alone: for when no image
// can be shared. kDone, kListUnreadable, kOverBudget or kOutOfMemory.
CompiledListResult CompileListInMemory(
    const std::string& list_path,
    const CompileBudget& budget = CompileBudget::ForThisMachine(),
    const SystemLists& system = FindSystemLists());

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_COMPILED_LIST_CACHE_H_
