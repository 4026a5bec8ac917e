#include "addresscontrol/block_list_file.h"

#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "storage/regular_file.h"

namespace pipkin {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long a web process waits for the program's image of a changed list:
// while a compile is being written, up to the longest a compile may take;
// otherwise a moment, in case the program is just starting one.
constexpr milliseconds kLongestCompile{60'000};
constexpr milliseconds kCompileAboutToStart{2'000};
// Between two looks at the directory, should a change not be reported.
constexpr milliseconds kLookAgain{100};
// The largest edit put in force beside the list before it (a line changed
// counts twice: removed and added), and the most lines its delta may hold:
// it is compiled in each process, and its lines are told to the readers.
constexpr size_t kMostEditedLines = 4000;
constexpr size_t kMostDeltaLines = 20000;

// Watches the cache directory for images written into it; without a
// watch, the wait looks again at every kLookAgain.
class DirectoryWatch {
 public:
  explicit DirectoryWatch(const std::string& directory)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, directory.c_str(),
                                      IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE |
                                          IN_DELETE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;
  ~DirectoryWatch() {
    if (fd_ >= 0) close(fd_);
  }

  void WaitForChange(milliseconds longest) {
    pollfd watch = {fd_, POLLIN, 0};
    poll(fd_ >= 0 ? &watch : nullptr, fd_ >= 0 ? 1 : 0,
         static_cast<int>(std::min(longest, kLookAgain).count()));
    char events[4096];
    while (fd_ >= 0 && read(fd_, events, sizeof events) > 0) {
    }
  }

 private:
  int fd_;
};

// Why a compile that gave no list blocks everything. Memory is all that a
// compile into memory can otherwise run out of.
ListProblem ProblemOf(CompiledListStatus status) {
  switch (status) {
    case CompiledListStatus::kListUnreadable:
      return ListProblem::kUnreadable;
    case CompiledListStatus::kOverBudget:
      return ListProblem::kOverBudget;
    default:
      return ListProblem::kOutOfMemory;
  }
}

}  // namespace

BlockListFile::BlockListFile(std::string path, CompileBudget budget,
                             SystemLists system)
    : path_(std::move(path)),
      system_(std::move(system)),
      role_(Role::kReader),
      waiting_(Waiting::kBlocking),
      budget_(budget) {}

BlockListFile::BlockListFile(std::string path, std::string cache_directory,
                             Role role, Waiting waiting, CompileBudget budget,
                             SystemLists system)
    : path_(std::move(path)),
      system_(std::move(system)),
      role_(role),
      waiting_(waiting),
      budget_(budget) {
  if (!cache_directory.empty())
    cache_.emplace(path_, std::move(cache_directory), system_);
}

BlockListFile::~BlockListFile() {
  if (indexer_.joinable()) {
    {
      std::lock_guard lock(index_mutex_);
      indexer_ends_ = true;
      if (index_stop_) *index_stop_ = true;
    }
    index_asked_.notify_all();
    // Out of the lowest priority, so that a busy machine does not keep it
    // from seeing that it is to end.
    sched_param normal{};
    pthread_setschedparam(indexer_.native_handle(), SCHED_OTHER, &normal);
    indexer_.join();
  }
  if (worker_.joinable()) worker_.join();
  // The worker is gone: nothing attaches another meanwhile.
  if (taking_finished_) {
    g_source_destroy(taking_finished_);
    g_source_unref(taking_finished_);
  }
}

// Said by the program, whose checks all its readers follow: they find the
// same, and would only say it again.
BlockListFile::Loaded BlockListFile::Blocking(const ListFileState& state,
                                              ListProblem problem,
                                              std::string reason) const {
  if (problem == ListProblem::kNone) problem = ListProblem::kOutOfMemory;
  Loaded loaded{state, std::nullopt, false, ListStatus{problem, reason}};
  if (role_ != Role::kWriter) return loaded;
  switch (problem) {
    case ListProblem::kUnreadable:
      std::fprintf(stderr, "pipkin: %s; every address is blocked\n",
                   DescribeUnreadable(path_, reason).c_str());
      break;
    case ListProblem::kOverBudget:
      std::fprintf(stderr,
                   "pipkin: %s cannot be used: %s; every address is "
                   "blocked\n",
                   path_.c_str(), reason.c_str());
      break;
    case ListProblem::kOutOfMemory:
    case ListProblem::kNone:
      std::fprintf(stderr,
                   "pipkin: out of memory while compiling the block list %s: "
                   "every address is blocked\n",
                   path_.c_str());
      break;
  }
  return loaded;
}

// Images are named after the file's state, which a missing file has none
// of: the lists for every account are compiled here.
BlockListFile::Loaded BlockListFile::Missing() const {
  if (system_.empty()) return Loaded{std::nullopt, BlockList(), false, {}};
  CompiledListResult result = CompileListInMemory(path_, budget_, system_);
  if (result.status == CompiledListStatus::kDone) {
    return Loaded{std::nullopt, std::move(result.list), false, {}};
  }
  Loaded blocking =
      Blocking(ListFileState{}, ProblemOf(result.status), result.problem);
  blocking.state = std::nullopt;
  return blocking;
}

void BlockListFile::Prepare() {
  if (!cache_ || role_ != Role::kWriter) {
    Refresh();
    return;
  }
  TakeFinished();
  ReplaceDamaged();
  std::optional<ListFileState> state = StatListFile(path_);
  if (loaded_ && state == in_force_.state) return;
  if (!state) {
    // Nothing to compile: a list removed is in force at once.
    if (loaded_) PutInForce(Missing());
    return;
  }
  // Nothing waits here, so nothing is held up for the edit's delta on the
  // main loop: the worker compiles, and a check that comes meanwhile puts
  // the delta in force rather than wait for it.
  bool busy;
  {
    std::lock_guard lock(mutex_);
    busy = worker_busy_;
  }
  if (!busy) StartWorker(*state);
}

bool BlockListFile::IsBlocked(std::string_view address) {
  Refresh();
  // None: it could not be compiled, and a list that cannot be enforced
  // must not let everything through.
  return !in_force_.list || in_force_.list->IsBlocked(address);
}

void BlockListFile::Settle() {
  Refresh();
  while (EditInForce()) {
    bool idle;
    {
      std::lock_guard lock(mutex_);
      idle = !worker_busy_ && !finished_;
    }
    if (idle) StartWorker(*in_force_.state);
    WaitForWorker();
    Refresh();
  }
}

bool BlockListFile::IsCurrent() {
  TakeFinished();
  return loaded_ && StatListFile(path_) == in_force_.state;
}

uint64_t BlockListFile::Generation() {
  Refresh();
  return generation_;
}

ListStatus BlockListFile::Status() {
  TakeFinished();
  return in_force_.status;
}

std::optional<ListAnnouncement> BlockListFile::Announcement() const {
  if (!loaded_) return std::nullopt;
  ListAnnouncement announcement{in_force_.state, in_force_.status,
                                in_force_.shared};
  if (EditInForce() && in_force_.base) {
    const ListDelta& delta = *in_force_.list->delta();
    announcement.edit = ListAnnouncement::Edit{*in_force_.base, delta.lines(),
                                               delta.hosts(), delta.others()};
  }
  return announcement;
}

void BlockListFile::Follow(const ListAnnouncement& announcement) {
  std::lock_guard lock(announcement_mutex_);
  announced_ = announcement;
  ++announcements_;
}

void BlockListFile::FollowAnnounced() {
  uint64_t told = announcements_;
  if (told == followed_) return;
  followed_ = told;
  ListAnnouncement announcement;
  {
    std::lock_guard lock(announcement_mutex_);
    announcement = *announced_;
  }
  // Found already, by the reader's own look at the file before it was told.
  // An edit answered here already gives way to its list's own image.
  if (loaded_ && announcement.state == in_force_.state &&
      announcement.status == in_force_.status &&
      (in_force_.shared || !announcement.image) &&
      (announcement.edit || !EditInForce())) {
    return;
  }
  PutInForce(LoadAnnounced(announcement));
}

BlockListFile::Loaded BlockListFile::LoadAnnounced(
    const ListAnnouncement& announcement) {
  const std::optional<ListFileState>& state = announcement.state;
  if (!state) return Loaded{state, BlockList(), false, {}};
  // The program's verdict on the file stands here too: it is said once,
  // by the program.
  if (announcement.status.problem != ListProblem::kNone) {
    return Loaded{state, std::nullopt, false, announcement.status};
  }
  if (announcement.image && cache_) {
    if (std::optional<BlockList> list = cache_->Map(*state)) {
      return Loaded{state, std::move(list), true, {}};
    }
    // The edit beside the image of the list before it, until its own is
    // written.
    if (const std::optional<ListAnnouncement::Edit>& edit = announcement.edit) {
      std::optional<BlockList> base = cache_->Map(edit->base);
      std::optional<ListDelta> delta =
          base ? ListDelta::FromParts(edit->lines, edit->hosts, edit->others)
               : std::nullopt;
      if (delta) {
        return Loaded{
            state,
            BlockList::Edited(*base, std::make_shared<ListDelta>(std::move(*delta))),
            true,
            {},
            false,
            edit->base};
      }
    }
    // Gone already: the program compiled a later version, and removed the
    // images before it. Its announcement is on its way; its image is here.
    std::optional<ListFileState> now = StatListFile(path_);
    if (now && now->IsRegular()) {
      if (std::optional<BlockList> list = cache_->Map(*now)) {
        return Loaded{now, std::move(list), true, {}};
      }
    }
  }
  // No image was written, or none is there for any version: compiled
  // here, the old list dropped first so that two lists never take memory
  // together.
  in_force_.list.reset();
  return LoadInMemory(*state);
}

// A mapped image found damaged blocks every check until another takes its
// place: the program writes a new one; a web process maps what is there
// now, which is the program's new one once it is written, and otherwise
// the same file checked anew, so that only the checks that read the
// damage block.
void BlockListFile::ReplaceDamaged() {
  if (!cache_ || !loaded_ || !in_force_.shared || !in_force_.state ||
      !in_force_.list) {
    return;
  }
  bool damaged = in_force_.list->IsDamaged();
  if (role_ == Role::kWriter) {
    std::lock_guard lock(mutex_);
    if (damaged_image_ == in_force_.state) {
      damaged = true;
      damaged_image_.reset();
    }
  }
  if (!damaged) return;
  if (role_ == Role::kWriter) {
    std::fprintf(stderr,
                 "pipkin: the compiled block list of %s is damaged: it is "
                 "compiled again\n",
                 path_.c_str());
    // With an edit in force, its base's image is the damaged one.
    cache_->Discard(in_force_.base ? *in_force_.base : *in_force_.state);
    // The file is looked at anew, and compiled.
    loaded_ = false;
    return;
  }
  if (std::optional<BlockList> list = cache_->Map(*in_force_.state)) {
    PutInForce(Loaded{in_force_.state, std::move(list), true, {}});
  }
}

void BlockListFile::Refresh() {
  if (role_ == Role::kReader && announcements_ != 0) {
    ReplaceDamaged();
    FollowAnnounced();
    return;
  }
  for (;;) {
    TakeFinished();
    ReplaceDamaged();
    std::optional<ListFileState> state = StatListFile(path_);
    if (loaded_ && state == in_force_.state) {
      // A web process that had to compile for itself takes the program's
      // image as soon as it is there. A list that cannot be read, or is past
      // its budget, gets none.
      bool image_may_come =
          in_force_.status.problem == ListProblem::kNone ||
          in_force_.status.problem == ListProblem::kOutOfMemory;
      if (cache_ && role_ == Role::kReader && state && state->IsRegular() &&
          !in_force_.shared && image_may_come) {
        if (std::optional<BlockList> list = cache_->Map(*state)) {
          PutInForce(Loaded{state, std::move(list), true, {}});
        }
      }
      return;
    }
    if (!state || !state->IsRegular() || !cache_ || role_ == Role::kReader) {
      RefreshHere(state);
      return;
    }
    if (PutEditInForce(*state)) return;
    bool busy;
    {
      std::lock_guard lock(mutex_);
      busy = worker_busy_;
    }
    // A compile of another version of the file is let finish first: the
    // worker then finds out itself that the file changed again.
    if (!busy) StartWorker(*state);
    WaitForWorker();
  }
}

void BlockListFile::RefreshHere(const std::optional<ListFileState>& state) {
  if (!state) {
    PutInForce(Missing());
  } else if (!state->IsRegular()) {
    PutInForce(
        Blocking(*state, ListProblem::kUnreadable, state->UnreadableReason()));
  } else if (!cache_) {
    // The old list goes first, so that two lists never take memory
    // together. The state was taken before the file is read: a save that
    // lands while it is being read changes the state again, and the next
    // check reads anew.
    in_force_.list.reset();
    PutInForce(LoadInMemory(*state));
  } else {
    PutInForce(LoadForReader(*state));
  }
}

void BlockListFile::StartWorker(const ListFileState& state) {
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard lock(mutex_);
    worker_busy_ = true;
    // What the last worker found of the list it loaded is no matter once
    // another load of the list replaces it.
    damaged_image_.reset();
  }
  auto work = [this, state] {
    if (before_compile_) before_compile_();
    Loaded loaded = LoadForWriter(state);
    std::optional<ListFileState> found =
        loaded.found ? loaded.state : std::nullopt;
    {
      std::lock_guard lock(mutex_);
      finished_ = std::move(loaded);
      worker_busy_ = false;
    }
    finished_signal_.notify_all();
    if (waiting_ == Waiting::kRunningMainLoop) TakeFinishedFromMainLoop();
    // An image found in the cache is in force at once, checked only where
    // checks read it; the program reads it whole once, through the file,
    // so that damage where no check has read yet has it compiled anew.
    if (found && !cache_->HoldsSoundImage(*found)) {
      {
        std::lock_guard lock(mutex_);
        damaged_image_ = found;
      }
      if (waiting_ == Waiting::kRunningMainLoop) TakeFinishedFromMainLoop();
    }
  };
  try {
    worker_ = std::thread(work);
  } catch (const std::system_error&) {
    // No thread to be had, for want of memory most likely: the compile is
    // made here, and fails closed if the memory is short for it too.
    work();
  }
}

void BlockListFile::WaitForWorker() {
  if (waiting_ == Waiting::kRunningMainLoop) {
    // Checks made meanwhile by what the loop runs wait here too, each in
    // its own turn of the loop, and take the same compile.
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!worker_busy_) return;
      }
      g_main_context_iteration(g_main_context_default(), TRUE);
    }
  }
  std::unique_lock lock(mutex_);
  finished_signal_.wait(lock, [this] { return !worker_busy_; });
}

// The main loop takes the compile at its next turn, which also wakes a
// check that waits for it there.
void BlockListFile::TakeFinishedFromMainLoop() {
  std::lock_guard lock(mutex_);
  if (taking_finished_) return;
  taking_finished_ = g_idle_source_new();
  g_source_set_callback(
      taking_finished_,
      +[](gpointer data) {
        auto* self = static_cast<BlockListFile*>(data);
        {
          std::lock_guard lock(self->mutex_);
          g_source_unref(std::exchange(self->taking_finished_, nullptr));
        }
        // Should the file have changed again meanwhile, its compile starts
        // now: the status told is soon the list's as it stands.
        self->Prepare();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(taking_finished_, g_main_context_default());
}

void BlockListFile::TakeFinished() {
  std::optional<Loaded> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(finished_);
  }
  if (!finished) return;
  // The compile of a version from before the edit in force, which stands
  // until the edited list's own compile ends.
  if (EditInForce() && finished->state != in_force_.state &&
      StatListFile(path_) == in_force_.state) {
    StartWorker(*in_force_.state);
    return;
  }
  PutInForce(std::move(*finished));
}

bool BlockListFile::PutEditInForce(const ListFileState& state) {
  if (role_ != Role::kWriter || !cache_ || !base_version_ || !loaded_ ||
      !in_force_.list || !in_force_.shared ||
      in_force_.status.problem != ListProblem::kNone) {
    return false;
  }
  std::optional<ListFileVersion> now = ListFileVersion::Open(path_, state);
  if (!now) return false;
  std::optional<ListEdit> edit =
      DiffListFiles(*base_version_, *now, kMostEditedLines, BaseIndex());
  if (!edit) return false;
  // Until the index of the list in force is made, the edited text is
  // searched instead.
  if (!BaseIndex()) edit->edited_text = now->Text();
  std::optional<ListDelta> delta = ListDelta::Make(
      *edit,
      [&](const std::function<void(std::string_view)>& take) {
        return ReadEveryListLine(now->path(), system_, take) &&
               StatListFile(now->path()) == state;
      },
      kMostDeltaLines,
      [&](const std::function<void(std::string_view)>& take) {
        return ReadSystemListLines(system_, take);
      },
      BaseIndex());
  if (!delta) return false;
  BlockList edited = BlockList::Edited(
      *in_force_.list, std::make_shared<ListDelta>(std::move(*delta)));
  PutInForce(Loaded{
      state, std::move(edited), true, {}, false, base_version_->state()});
  // Its own image, which takes the place of both, is compiled meanwhile;
  // a compile under way is taken up when it ends (TakeFinished).
  bool busy;
  {
    std::lock_guard lock(mutex_);
    busy = worker_busy_;
  }
  if (!busy) StartWorker(state);
  return true;
}

// The list in force before is dropped here, its mapping with it.
void BlockListFile::PutInForce(Loaded loaded) {
  bool status_changed = loaded.status != in_force_.status;
  in_force_ = std::move(loaded);
  loaded_ = true;
  if (role_ == Role::kWriter && cache_ && !EditInForce()) {
    std::optional<ListFileState> base_before =
        base_version_ ? std::optional(base_version_->state()) : std::nullopt;
    base_version_.reset();
    if (in_force_.list && in_force_.shared && in_force_.state &&
        in_force_.status.problem == ListProblem::kNone) {
      base_version_ = ListFileVersion::Open(path_, *in_force_.state);
    }
    // The same version put in force again keeps its index.
    if (!base_version_ || base_version_->state() != base_before) {
      StartIndexing();
    }
  }
  ++generation_;
  if (status_changed && on_status_changed_) on_status_changed_();
  if (role_ == Role::kWriter && on_put_in_force_) {
    on_put_in_force_(*Announcement());
  }
}

void BlockListFile::StartIndexing() {
  base_index_.reset();
  std::optional<ListFileVersion> version;
  if (base_version_) {
    version =
        ListFileVersion::Open(base_version_->path(), base_version_->state());
  }
  {
    std::lock_guard lock(index_mutex_);
    if (index_stop_) *index_stop_ = true;
    index_stop_.reset();
    indexed_.reset();
    to_index_ = std::move(version);
    if (!to_index_) return;
    index_stop_ = std::make_shared<std::atomic<bool>>(false);
  }
  if (indexer_.joinable()) {
    index_asked_.notify_all();
    return;
  }
  try {
    indexer_ = std::thread([this] { IndexWhatIsAsked(); });
  } catch (const std::system_error&) {
    // Without it, edits search the edited text.
  }
}

void BlockListFile::IndexWhatIsAsked() {
  // The index is made with only what nothing else wants of the machine, so
  // that a start with a long list is not slowed by it; but the lock the
  // main loop takes too is held at the usual priority, or a busy machine
  // could keep the loop waiting on a thread it never lets run.
  auto at_lowest = [](bool lowest) {
    sched_param param{};
    pthread_setschedparam(pthread_self(), lowest ? SCHED_IDLE : SCHED_OTHER,
                          &param);
  };
  for (;;) {
    std::optional<ListFileVersion> version;
    std::shared_ptr<std::atomic<bool>> stop;
    {
      std::unique_lock lock(index_mutex_);
      index_asked_.wait(lock, [this] { return indexer_ends_ || to_index_; });
      if (indexer_ends_) return;
      version = std::move(to_index_);
      to_index_.reset();
      stop = index_stop_;
    }
    if (stop->load(std::memory_order_relaxed)) continue;
    at_lowest(true);
    std::optional<ListLineIndex> index =
        ListLineIndex::Make(std::move(*version), kMostDeltaLines, stop.get());
    at_lowest(false);
    {
      std::lock_guard lock(index_mutex_);
      if (!index || *stop) continue;
      indexed_ = std::make_unique<const ListLineIndex>(std::move(*index));
    }
    // So that what waits on the loop for it (a test) looks again.
    if (waiting_ == Waiting::kRunningMainLoop) {
      g_main_context_wakeup(g_main_context_default());
    }
  }
}

const ListLineIndex* BlockListFile::BaseIndex() {
  if (!base_index_) {
    std::lock_guard lock(index_mutex_);
    base_index_ = std::move(indexed_);
  }
  if (base_index_ && base_version_ &&
      base_index_->version().state() == base_version_->state()) {
    return base_index_.get();
  }
  return nullptr;
}

bool BlockListFile::EditsIndexed() { return BaseIndex() != nullptr; }

BlockListFile::Loaded BlockListFile::LoadForWriter(ListFileState state) const {
  for (;;) {
    if (!state.IsRegular()) {
      return Blocking(state, ListProblem::kUnreadable,
                      state.UnreadableReason());
    }
    if (std::optional<BlockList> list = cache_->Map(state)) {
      return Loaded{state, std::move(list), true, {}, true};
    }
    CompiledListResult result = cache_->Compile(state, budget_);
    switch (result.status) {
      case CompiledListStatus::kDone:
        return Loaded{state, std::move(result.list), true, {}};
      case CompiledListStatus::kListChanged: {
        std::optional<ListFileState> now = StatListFile(path_);
        if (!now) return Missing();
        state = *now;
        continue;
      }
      case CompiledListStatus::kOverBudget:
        cache_->NoteRefusal(state, result.problem);
        [[fallthrough]];
      case CompiledListStatus::kListUnreadable:
      case CompiledListStatus::kOutOfMemory:
        return Blocking(state, ProblemOf(result.status),
                        std::move(result.problem));
      case CompiledListStatus::kWriteFailed:
        std::fprintf(stderr,
                     "pipkin: the compiled block list could not be written "
                     "in %s: it is kept in memory\n",
                     cache_->directory().c_str());
        return LoadInMemory(state);
    }
  }
}

BlockListFile::Loaded BlockListFile::LoadForReader(ListFileState state) const {
  DirectoryWatch watch(cache_->directory());
  steady_clock::time_point start = steady_clock::now();
  bool readable_here = false;
  for (;;) {
    if (!state.IsRegular()) {
      return Blocking(state, ListProblem::kUnreadable,
                      state.UnreadableReason());
    }
    if (std::optional<BlockList> list = cache_->Map(state)) {
      return Loaded{state, std::move(list), true, {}};
    }
    if (std::optional<std::string> refusal = cache_->Refusal(state)) {
      return Blocking(state, ListProblem::kOverBudget, std::move(*refusal));
    }
    std::optional<ListFileState> now = StatListFile(path_);
    if (now != state) {
      // Saved again meanwhile: the program compiles that one instead.
      if (!now) return Missing();
      state = *now;
      readable_here = false;
      continue;
    }
    // A list that cannot be read here is not waited for: the program
    // cannot read it either, most likely, and writes no image of it.
    if (!readable_here) {
      RegularFile file = RegularFile::Open(path_);
      if (file.status() == ReadStatus::kUnreadable) {
        return Blocking(state, ListProblem::kUnreadable, file.reason());
      }
      readable_here = true;
    }
    milliseconds waited =
        std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    milliseconds longest =
        cache_->CompileUnderWay() ? kLongestCompile : kCompileAboutToStart;
    if (waited >= longest) break;
    watch.WaitForChange(longest - waited);
  }
  std::fprintf(stderr,
               "pipkin: no compiled block list came for %s: this process "
               "compiles one of its own\n",
               path_.c_str());
  return LoadInMemory(state);
}

BlockListFile::Loaded BlockListFile::LoadInMemory(
    const ListFileState& state) const {
  CompiledListResult result = CompileListInMemory(path_, budget_, system_);
  if (result.status == CompiledListStatus::kDone) {
    return Loaded{state, std::move(result.list), false, {}};
  }
  return Blocking(state, ProblemOf(result.status), std::move(result.problem));
}

}  // namespace pipkin
