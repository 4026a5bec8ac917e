#ifndef PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_
#define PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "addresscontrol/block_list.h"
#include "addresscontrol/compile_budget.h"
#include "addresscontrol/compiled_list_cache.h"
#include "addresscontrol/list_delta.h"
#include "addresscontrol/system_lists.h"

namespace pipkin {

// What keeps the list in force from being the list the file holds. Each
// but kNone blocks every address.
enum class ListProblem {
  kNone,
  // No right to read it, an I/O error, or no regular file (a directory, a
  // FIFO, a device): what it says cannot be known.
  kUnreadable,
  // Its compile would take more memory than a list may (CompileBudget).
  kOverBudget,
  // The memory ran out while it was being compiled.
  kOutOfMemory,
};

struct ListStatus {
  ListProblem problem = ListProblem::kNone;
  // Why, for kUnreadable and kOverBudget: the words that follow
  // "cannot be read: " or "cannot be used: ".
  std::string reason;
  bool operator==(const ListStatus&) const = default;
};

// What the owner of the list (the program's kWriter) says each time it puts
// a list in force, so that the other checks of the same list (the
// connection gate, the web processes) follow it rather than the file: they
// change lists when the owner does, with its verdict on the file, and never
// wait for an image that is not there yet.
struct ListAnnouncement {
  // The version of the file in force; none: the file is missing, and
  // nothing is blocked.
  std::optional<ListFileState> state;
  // Anything but kNone: every address is blocked, for this reason.
  ListStatus status;
  // Its image is in the cache directory, to be mapped; false: the owner
  // keeps the list in its own memory, and each follower compiles it too.
  bool image = false;
  // A small edit of the list in force before, answered beside that
  // list's image (of the file in `base`) until the image of `state` is
  // written, which is announced in turn: ListDelta::FromParts of the rest.
  struct Edit {
    ListFileState base;
    std::vector<std::string> lines;
    std::vector<std::string> hosts;
    bool others = false;
    bool operator==(const Edit&) const = default;
  };
  std::optional<Edit> edit = std::nullopt;
  bool operator==(const ListAnnouncement&) const = default;
};

// The block list file as the address check sees it: a list saved by the
// parent acts at the very next check, while an unchanged list is not read
// again. Whether the file changed is told by its state (identity, size and
// modification time to the nanosecond), from one stat() per check. A
// missing file blocks nothing. A list that cannot be read (no right to, or
// no regular file: a directory, a FIFO, a device, which is never opened
// blocking nor read), or whose compile would pass its memory budget or ran
// out of memory, blocks everything; the program (kWriter) says so on
// standard error, once for each version of the file.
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
//   Once the program has announced a list to it (Follow), it follows the
//   announcements alone and looks at the file no more.
// A list saved with few lines changed from the one in force (kWriter, with
// its image mapped) is in force at once, without waiting for a compile: its
// edit is answered by a small ListDelta beside the image in force, told to
// the readers with the announcement, while the whole list is compiled on
// the worker, whose image then takes the place of both.
class BlockListFile {
 public:
  enum class Role { kWriter, kReader };
  // How a check waits for a compile on the worker: by blocking, or by
  // running the thread's GLib main loop, so that its windows go on drawing
  // and answering.
  enum class Waiting { kBlocking, kRunningMainLoop };

  // Compiled into this process's memory, on the checking thread.
  // The lines of `system`, the lists for every account, join the file's,
  // as they stood when this was made; they apply while the file is
  // missing too.
  explicit BlockListFile(std::string path,
                         CompileBudget budget = CompileBudget::ForThisMachine(),
                         SystemLists system = FindSystemLists());
  // kRunningMainLoop also takes each compile that ends on the worker from
  // the main loop, so that the status of a new list is known, and told,
  // before any check asks for it.
  BlockListFile(std::string path, std::string cache_directory, Role role,
                Waiting waiting = Waiting::kBlocking,
                CompileBudget budget = CompileBudget::ForThisMachine(),
                SystemLists system = FindSystemLists());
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

  // Puts the list as the file holds it now in force, its whole compile
  // too: waits for the compile of an edit that is answered beside the list
  // before it meanwhile.
  void Settle();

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

  // The list in force, as the program (kWriter) tells its readers of it;
  // none before the first is in force.
  std::optional<ListAnnouncement> Announcement() const;
  // Told, on the checking thread, each time a list is put in force, even
  // one of the same version again.
  void set_on_put_in_force(
      std::function<void(const ListAnnouncement&)> observer) {
    on_put_in_force_ = std::move(observer);
  }
  // A reader: the list the program put in force, which the next check
  // puts in force here. From any thread; waits for no check.
  void Follow(const ListAnnouncement& announcement);

  // Run on the worker before each compile, so that a test can hold the
  // compile and look at what is in force meanwhile. Set while no compile
  // is under way.
  void set_before_compile(std::function<void()> hook) {
    before_compile_ = std::move(hook);
  }
  // Whether the index of the list in force, by which an edit of it finds
  // the lines it needs without reading the others, is made. Waits for
  // nothing; for tests and benchmarks.
  bool EditsIndexed();

  // What keeps the list in force from being the file's. Waits for nothing
  // and changes nothing but taking a compile that has ended.
  ListStatus Status();
  // Told, on the checking thread, each time the status of the list in
  // force changes.
  void set_on_status_changed(std::function<void()> observer) {
    on_status_changed_ = std::move(observer);
  }

 private:
  // A list ready to be put in force, for the file in `state`.
  struct Loaded {
    std::optional<ListFileState> state;
    std::optional<BlockList> list;  // none: everything is blocked
    bool shared = false;            // a mapping of the cache's image
    ListStatus status;
    bool found = false;  // an image found in the cache, not compiled here
    // With a delta in `list`: the file its base image is of.
    std::optional<ListFileState> base = std::nullopt;
  };
  // A list that blocks everything, for `problem`, said on standard error.
  Loaded Blocking(const ListFileState& state, ListProblem problem,
                  std::string reason) const;
  // The list while the file is missing: the lists for every account alone.
  Loaded Missing() const;

  void Refresh();
  void ReplaceDamaged();
  // A reader that was told of a list: puts the last one told in force.
  void FollowAnnounced();
  Loaded LoadAnnounced(const ListAnnouncement& announcement);
  void RefreshHere(const std::optional<ListFileState>& state);
  // The writer: puts the file in `state` in force as an edit of the list
  // in force, when it is a small one; false when it is not.
  bool PutEditInForce(const ListFileState& state);
  // Whether the list in force is an edit answered beside its base.
  bool EditInForce() const {
    return in_force_.list && in_force_.list->delta() != nullptr;
  }
  void StartWorker(const ListFileState& state);
  // Has the index of base_version_ made on a thread of its own, at the
  // lowest priority, in place of the index before. Waits for nothing.
  void StartIndexing();
  void IndexWhatIsAsked();
  // The index of base_version_, when it is made.
  const ListLineIndex* BaseIndex();
  void WaitForWorker();
  void TakeFinished();
  void PutInForce(Loaded loaded);
  // Worker: has the main loop take the compile that just ended.
  void TakeFinishedFromMainLoop();

  // Each gives the list for the state the file was last found in, which
  // may be later than `state`.
  Loaded LoadForWriter(ListFileState state) const;
  Loaded LoadForReader(ListFileState state) const;
  Loaded LoadInMemory(const ListFileState& state) const;

  std::string path_;
  SystemLists system_;
  std::optional<CompiledListCache> cache_;
  Role role_;
  Waiting waiting_;
  CompileBudget budget_;
  std::function<void()> on_status_changed_;
  std::function<void(const ListAnnouncement&)> on_put_in_force_;
  std::function<void()> before_compile_;

  // What Follow was told last, and how many times it was told: none
  // before, while the reader follows the file itself.
  std::mutex announcement_mutex_;
  std::optional<ListAnnouncement> announced_;  // guarded by it
  std::atomic<uint64_t> announcements_ = 0;
  uint64_t followed_ = 0;  // the checking thread's

  bool loaded_ = false;
  uint64_t generation_ = 0;
  Loaded in_force_;  // its state: none while the file is missing
  // The writer: the version of the file that the image in force (the base,
  // with an edit in force) was compiled from, whose edits can be put in
  // force beside it.
  std::optional<ListFileVersion> base_version_;
  // Its index, once made.
  std::unique_ptr<const ListLineIndex> base_index_;
  // The thread that makes it: it takes to_index_, gives indexed_, and
  // leaves a version off when its stop is set (a later one is asked for).
  // All guarded by index_mutex_.
  std::thread indexer_;
  std::mutex index_mutex_;
  std::condition_variable index_asked_;
  std::optional<ListFileVersion> to_index_;
  std::shared_ptr<std::atomic<bool>> index_stop_;
  std::unique_ptr<const ListLineIndex> indexed_;
  bool indexer_ends_ = false;

  // The writer's worker: one compile at a time. The rest is the checking
  // thread's.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable finished_signal_;
  bool worker_busy_ = false;            // guarded by mutex_
  std::optional<Loaded> finished_;      // guarded by mutex_
  GSource* taking_finished_ = nullptr;  // guarded by mutex_
  // The state of a list whose image the worker read whole and found
  // damaged; guarded by mutex_.
  std::optional<ListFileState> damaged_image_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_BLOCK_LIST_FILE_H_
