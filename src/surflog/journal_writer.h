#ifndef PIPKIN_SURFLOG_JOURNAL_WRITER_H_
#define PIPKIN_SURFLOG_JOURNAL_WRITER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "surflog/journal_events.h"
#include "surflog/journal_sink.h"
#include "surflog/journal_store.h"

namespace pipkin {

// Writes the journal on a thread of its own, which alone holds the file:
// whoever records an event only puts it in a queue, and never waits for
// the disk. A journal that cannot be opened or written stops nothing: the
// events are lost, counted, and the reason is kept for the parent and said
// once on standard error.
// How much may wait to be written; an event beyond it is lost. A page adds
// only a few events a minute, so only a disk that stands still for long
// fills it.
struct JournalQueueLimits {
  size_t events = 16384;
  size_t bytes = 2 * 1024 * 1024;
};

class JournalWriter {
 public:
  explicit JournalWriter(JournalStore::Options options,
                         int retention_days = kJournalRetentionDays,
                         JournalQueueLimits limits = {});
  // Writes to `sink` instead of a file of its own; `path` is where the
  // parent reads what it keeps.
  JournalWriter(std::unique_ptr<JournalSink> sink, std::string path,
                int retention_days = kJournalRetentionDays,
                JournalQueueLimits limits = {});
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;
  // Writes what is queued, then ends the thread.
  ~JournalWriter();

  void Enqueue(JournalEvent event);

  // Waits until every event enqueued before the call is written, or lost;
  // false when `timeout` passed first.
  bool Flush(std::chrono::milliseconds timeout);

  const std::string& path() const { return path_; }
  // Why the journal could not be opened or written, the last time it could
  // not in this run; none while it has always been written.
  std::optional<std::string> problem() const;
  // Events that were never written.
  uint64_t lost_events() const;

 private:
  void Run();
  void WriteBatch(const std::vector<JournalEvent>& batch);
  void NoteProblem(const std::string& reason);

  const std::string path_;
  const int retention_days_;
  const JournalQueueLimits limits_;
  std::unique_ptr<JournalSink> store_;  // the thread's alone

  // The thread's own.
  std::optional<std::chrono::steady_clock::time_point> last_open_try_;
  int64_t next_removal_ = 0;
  std::string last_said_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::vector<JournalEvent> queue_;
  size_t queued_bytes_ = 0;
  uint64_t enqueued_ = 0;  // events accepted so far
  uint64_t done_ = 0;      // of which written or lost
  uint64_t lost_ = 0;
  bool waiting_ = false;  // the thread waits for events
  bool stopping_ = false;
  std::optional<std::string> problem_;

  std::thread thread_;  // last: starts when the rest is ready
};

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_WRITER_H_
