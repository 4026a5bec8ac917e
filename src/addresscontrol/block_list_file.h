#ifndef PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_
#define PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "addresscontrol/block_list.h"
#include "addresscontrol/compiled_list_cache.h"

namespace pipkin {

// The block list file as the address check sees it: a list saved by the
// parent acts at the very next check, while an unchanged list is not read
// again. Whether the file changed is told by its state (identity, size and
// modification time to the nanosecond), from one stat() per check. A
// missing file blocks nothing; a list that could not be compiled for want
// of memory blocks everything.
//
// With a cache directory, the list in force is a shared, read-only mapping
// of its compiled image there (see CompiledListCache), and nothing of the
// list is kept in this process's own memory beside it:
// - the program (kWriter) compiles on a worker thread, writes the image and
//   maps it; a check that finds the list changed waits for its compile, and
//   a list whose image is already there is mapped, not compiled;
// - a web process (kReader) only maps the image the program wrote. When the
//   list changed and its image is not there yet, the check waits for it:
//   while the program is writing one, and for a moment more in case it is
//   about to; should none come (the list was changed by another program
//   and no navigation has been checked since, or the cache cannot be
//   written), it compiles the list into its own memory and uses that until
//   the image appears. No address is ever let through unchecked meanwhile.
class BlockListFile {
 public:
  enum class Role { kWriter, kReader };
  // How a check waits for a compile on the worker: by blocking, or by
  // running the thread's GLib main loop, so that its windows go on drawing
  // and answering.
  enum class Waiting { kBlocking, kRunningMainLoop };

  // Compiled into this process's memory, on the checking thread.
  explicit BlockListFile(std::string path);
  BlockListFile(std::string path, std::string cache_directory, Role role,
                Waiting waiting = Waiting::kBlocking);
  BlockListFile(const BlockListFile&) = delete;
  BlockListFile& operator=(const BlockListFile&) = delete;
  ~BlockListFile();

  // Starts making the list as the file holds it now ready, without waiting
  // for it (kWriter; the others make it at the first check).
  void Prepare();

  bool IsBlocked(std::string_view address);

  // Puts the list as the file holds it now in force, waiting for its
  // compile if it needs one.
  void Update() { Refresh(); }

  // Whether the list in force is the one the file holds now. Waits for
  // nothing and changes nothing but taking a compile that has ended.
  bool IsCurrent();

  // Changes whenever the list is read anew, so that a verdict kept from an
  // earlier check can tell it still stands.
  uint64_t Generation();

  // The list that the last check, Update or Generation put in force; none:
  // everything is blocked.
  const BlockList* ListInForce() const {
    return in_force_.list ? &*in_force_.list : nullptr;
  }

 private:
  // A list ready to be put in force, for the file in `state`.
  struct Loaded {
    std::optional<ListFileState> state;
    std::optional<BlockList> list;  // none: everything is blocked
    bool shared = false;            // a mapping of the cache's image
  };

  void Refresh();
  void RefreshHere(const std::optional<ListFileState>& state);
  void StartWorker(const ListFileState& state);
  void WaitForWorker();
  void TakeFinished();
  void PutInForce(Loaded loaded);

  // Each gives the list for the state the file was last found in, which
  // may be later than `state`.
  Loaded LoadForWriter(ListFileState state) const;
  Loaded LoadForReader(ListFileState state) const;
  Loaded LoadInMemory(const ListFileState& state) const;

  std::string path_;
  std::optional<CompiledListCache> cache_;
  Role role_;
  Waiting waiting_;

  bool loaded_ = false;
  uint64_t generation_ = 0;
  Loaded in_force_;  // its state: none while the file is missing

  // The writer's worker: one compile at a time. The rest is the checking
  // thread's.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable finished_signal_;
  bool worker_busy_ = false;        // guarded by mutex_
  std::optional<Loaded> finished_;  // guarded by mutex_
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_
