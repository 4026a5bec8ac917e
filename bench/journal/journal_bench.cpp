// Measures the activity journal as the browser uses it:
//
// 1. What one event costs the user-interface thread, against a floor: an
//    empty std::function pushed to a locked queue that a thread drains.
// 2. The main loop's longest step while 10,000 events are recorded in a
//    burst (a hundred per step) and written behind it, straight to the
//    writer and through ActivityJournal as the browser calls it, and the
//    step that hands the writer all 10,000 at once; beside the longest
//    step of the same loop recording nothing.
// 3. A journal of 90 generated days of a heavy user (2,000 events a day):
//    what the program's memory grows by when it opens that journal, writes
//    a day into it and reads a day back as the parent's window will.
// 4. How long each of the parent's queries takes on it.
//
// Usage: journal_bench [--days N] [--events-per-day N]
// The journal is written in a temporary directory (on the disk of $TMPDIR,
// whose flushes count), removed at the end.

#include <glibmm/main.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "journal/heavy_days.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"
#include "surflog/activity_journal.h"
#include "surflog/journal_reader.h"
#include "surflog/journal_store.h"
#include "surflog/journal_writer.h"

namespace {

using pipkin::ActivityJournal;
using pipkin::JournalEvent;
using pipkin::LocalDate;
using pipkin::LocalDateTime;
using pipkin::bench::Clock;
using pipkin::bench::Median;
using pipkin::bench::SecondsSince;
using pipkin::bench::SiteAddress;
using pipkin::bench::StatusKilobytes;
namespace e = pipkin::journal_event;

constexpr LocalDate kLastDay{2026, 12, 21};

// Stands where the bench puts it; read as the system's clock is, a moment.
class BenchClock : public pipkin::Clock {
 public:
  LocalDateTime Now() const override { return pipkin::LocalTimeAt(seconds_); }
  int64_t UnixMilliseconds() const override { return seconds_ * 1000; }
  void Set(LocalDateTime now) { seconds_ = pipkin::UnixSeconds(now); }
  void Advance(int64_t seconds) { seconds_ += seconds; }

 private:
  int64_t seconds_ = pipkin::UnixSeconds({2026, 12, 21, 10, 0, 0});
};

// Page `i` of `addresses` as the browser records it: four calls, a page
// committed, titled, a navigation and requests of it refused. A new
// minute every 50 pages keeps them within the journal's share of a
// minute: none is only counted.
void RecordPage(ActivityJournal& recorder, BenchClock& clock,
                const std::vector<std::string>& addresses, size_t i) {
  if (i % 50 == 0) clock.Advance(60);
  recorder.PageCommitted(addresses[i], false);
  recorder.PageTitleChanged("A page about things");
  recorder.NavigationRefused(addresses[i], pipkin::RefusalReason::kDisk);
  recorder.RequestsRefused("ads.example.net", addresses[i], 3);
}

std::vector<std::string> PageAddresses(std::mt19937& random, size_t count) {
  std::vector<std::string> addresses;
  for (size_t i = 0; i < count; ++i) {
    addresses.push_back(SiteAddress(random, 1000000));
  }
  return addresses;
}

double NanosecondsPer(Clock::time_point start, size_t count) {
  return SecondsSince(start) * 1e9 / static_cast<double>(count);
}

// The floor: the least a queue to another thread can cost.
double FloorNanoseconds(size_t count) {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool stop = false;
  std::thread drain([&] {
    std::unique_lock lock(mutex);
    while (!stop || !queue.empty()) {
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      std::deque<std::function<void()>> taken;
      taken.swap(queue);
      lock.unlock();
      for (auto& function : taken) {
        if (function) function();
      }
      lock.lock();
    }
  });
  Clock::time_point start = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::function<void()>());
    }
    wake.notify_one();
  }
  double ns = NanosecondsPer(start, count);
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_one();
  drain.join();
  return ns;
}

// The generated days, written in a process of their own: nothing of the
// writing stays in the memory measured.
double Generate(const std::string& path, int days, int events_per_day) {
  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    pipkin::JournalStore store({path, nullptr, {"bench", 1, 1}});
    if (!store.Open().empty()) _exit(1);
    std::mt19937 random(7);
    uint64_t token = 1;
    for (int day = days - 1; day >= 1; --day) {
      std::vector<JournalEvent> events = pipkin::bench::HeavyDay(
          pipkin::AddDays(kLastDay, -day), events_per_day, token, random);
      if (!store.Write(events).empty()) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return SecondsSince(start);
}

// Runs the main loop until `done`; its longest step.
double LongestStepUntil(const std::function<bool()>& done) {
  Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default();
  double longest = 0;
  while (!done()) {
    Clock::time_point step = Clock::now();
    context->iteration(false);
    longest = std::max(longest, SecondsSince(step));
  }
  return longest;
}

void MeasureEnqueue(const std::filesystem::path& dir) {
  constexpr size_t kCount = 20000;
  std::vector<double> floor;
  std::vector<double> writer;
  std::vector<double> journal;
  std::mt19937 random(1);
  for (int round = 0; round < 5; ++round) {
    floor.push_back(FloorNanoseconds(kCount));
    std::string path = (dir / ("enqueue" + std::to_string(round))).string();
    {
      pipkin::JournalWriter raw({path + ".raw", nullptr});
      std::vector<JournalEvent> events;
      for (size_t i = 0; i < kCount; ++i) {
        events.push_back(
            e::NavigationRefused{1800000000, 0, SiteAddress(random, 300),
                                 pipkin::RefusalReason::kBlockList});
      }
      Clock::time_point start = Clock::now();
      for (JournalEvent& event : events) raw.Enqueue(std::move(event));
      writer.push_back(NanosecondsPer(start, kCount));
    }
    {
      BenchClock clock;
      ActivityJournal recorder({path, nullptr}, clock);
      recorder.StartRun();
      std::vector<std::string> addresses = PageAddresses(random, kCount / 4);
      Clock::time_point start = Clock::now();
      for (size_t i = 0; i < addresses.size(); ++i) {
        RecordPage(recorder, clock, addresses, i);
      }
      journal.push_back(NanosecondsPer(start, kCount));
      recorder.EndRun();
    }
  }
  std::printf(
      "Recording one event, on the user-interface thread (median of 5"
      " x %zu):\n",
      kCount);
  std::printf("  floor: empty std::function to a queue  %8.0f ns\n",
              Median(floor));
  std::printf("  JournalWriter::Enqueue                 %8.0f ns\n",
              Median(writer));
  std::printf(
      "  ActivityJournal call (clock included)  %8.0f ns"
      "   (bound: 100000 ns)\n",
      Median(journal));
}

struct BurstFigures {
  double longest_step = 0;  // seconds
  double written = 0;       // seconds from the first step
};

// Runs `step` at each turn of the main loop while it returns true, then
// the loop until `written`.
BurstFigures RunBurst(const std::function<bool()>& step,
                      const std::function<bool()>& written) {
  bool stepping = true;
  sigc::connection source =
      Glib::signal_idle().connect([&] { return stepping = step(); });
  Clock::time_point start = Clock::now();
  BurstFigures figures;
  figures.longest_step =
      LongestStepUntil([&] { return !stepping && written(); });
  figures.written = SecondsSince(start);
  source.disconnect();
  return figures;
}

// Five rounds of `round` (given its number): the median and the worst of
// their longest steps, and the median time until all was written.
void PrintBurst(const char* what,
                const std::function<BurstFigures(int round)>& round) {
  std::vector<double> longest;
  std::vector<double> written;
  for (int i = 0; i < 5; ++i) {
    BurstFigures figures = round(i);
    longest.push_back(figures.longest_step * 1e3);
    written.push_back(figures.written);
  }
  std::printf(
      "  %-38s longest step: median %6.2f ms, worst %6.2f ms;"
      " all written after %6.3f s\n",
      what, Median(longest), *std::max_element(longest.begin(), longest.end()),
      Median(written));
}

void PrintProblem(const std::optional<std::string>& problem) {
  if (problem) std::printf("    the journal's problem: %s\n", problem->c_str());
}

void MeasureBurst(const std::filesystem::path& dir) {
  constexpr int kBurst = 10000;
  std::mt19937 random(2);
  std::vector<JournalEvent> burst;
  uint64_t token = 1;
  while (burst.size() < kBurst) {
    for (JournalEvent& event :
         pipkin::bench::HeavyDay(kLastDay, 2000, token, random)) {
      burst.push_back(std::move(event));
    }
  }
  burst.resize(kBurst);
  std::printf(
      "10,000 events in a burst, 5 rounds each (bound: no main loop step"
      " over 16 ms):\n");
  // The floor: the same steps, each copying its hundred events and
  // dropping them, on the machine as loaded as for the others.
  PrintBurst("floor: the events copied, not recorded", [&](int) {
    size_t next = 0;
    return RunBurst(
        [&] {
          std::vector<JournalEvent> dropped;
          for (int i = 0; i < 100 && next < burst.size(); ++i) {
            dropped.push_back(burst[next++]);
          }
          return next < burst.size();
        },
        [] { return true; });
  });
  for (int per_step : {100, kBurst}) {
    std::optional<std::string> problem;
    std::string what =
        "JournalWriter::Enqueue, " + std::to_string(per_step) + " a step";
    PrintBurst(what.c_str(), [&](int round) {
      pipkin::JournalWriter writer({(dir / ("burst" + std::to_string(per_step) +
                                            "-" + std::to_string(round)))
                                        .string(),
                                    nullptr});
      writer.Flush(std::chrono::seconds(10));  // opened
      std::vector<JournalEvent> events = burst;
      size_t next = 0;
      BurstFigures figures = RunBurst(
          [&] {
            for (int i = 0; i < per_step && next < events.size(); ++i) {
              writer.Enqueue(std::move(events[next++]));
            }
            return next < events.size();
          },
          [&] { return writer.Flush(std::chrono::milliseconds(0)); });
      problem = writer.problem();
      return figures;
    });
    PrintProblem(problem);
  }
  // As the browser records them: through ActivityJournal, the clock read
  // and the pages' shares counted, a page's four calls at a time.
  std::vector<std::string> addresses = PageAddresses(random, kBurst / 4);
  std::optional<std::string> problem;
  PrintBurst("ActivityJournal, 100 a step", [&](int round) {
    BenchClock clock;
    ActivityJournal recorder(
        {(dir / ("burst-journal-" + std::to_string(round))).string(), nullptr},
        clock);
    recorder.StartRun();
    size_t next = 0;
    BurstFigures figures = RunBurst(
        [&] {
          for (int i = 0; i < 25 && next < addresses.size(); ++i, ++next) {
            RecordPage(recorder, clock, addresses, next);
          }
          return next < addresses.size();
        },
        [&] { return recorder.Flush(std::chrono::milliseconds(0)); });
    problem = recorder.problem();
    recorder.EndRun();
    return figures;
  });
  PrintProblem(problem);
}

void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Query {
  const char* name;
  std::function<void(pipkin::JournalReader&, LocalDate, int64_t)> run;
};

void MeasureDays(const std::filesystem::path& dir, int days,
                 int events_per_day) {
  std::string path = (dir / "activity.sqlite").string();
  double generated = Generate(path, days, events_per_day);
  if (generated < 0) {
    std::printf("the journal could not be generated\n");
    return;
  }
  std::printf("\n%d days of %d events: generated in %.1f s, %.1f MB\n", days,
              events_per_day, generated,
              std::filesystem::file_size(path) / 1e6);

  ResetPeak();
  long before_kb = StatusKilobytes("VmRSS");
  {
    BenchClock clock;
    clock.Set({kLastDay.year, kLastDay.month, kLastDay.day, 8, 0, 0});
    ActivityJournal journal({path, nullptr}, clock);
    journal.StartRun();
    // Today, as the browser records it: a page every 20 seconds.
    std::mt19937 random(3);
    for (int i = 0; i < events_per_day / 4; ++i) {
      if (i > 0) clock.Advance(20);
      std::string address = SiteAddress(random, 300);
      journal.PageCommitted(address, false);
      journal.PageTitleChanged("A page");
      journal.NavigationRefused(address, pipkin::RefusalReason::kBlockList);
      journal.RequestsRefused("ads.example.net", address, 2);
    }
    journal.Flush(std::chrono::seconds(60));
    std::string error;
    auto reader = pipkin::JournalReader::Open(path, &error);
    int64_t now = pipkin::StartOfDay(kLastDay) + 23 * 3600;
    if (reader) {
      reader->VisitsByHost(kLastDay, now);
      reader->RefusalsByHost(kLastDay);
      reader->SecondsPerHalfHour(kLastDay, now);
      reader->Week(pipkin::AddDays(kLastDay, -6), now, 10);
    }
    long open_kb = StatusKilobytes("VmRSS");
    long peak_kb = StatusKilobytes("VmHWM");
    std::printf(
        "memory added: %.1f MB while open and read, peak %.1f MB"
        "   (bound: 5 MB)\n",
        (open_kb - before_kb) / 1024.0, (peak_kb - before_kb) / 1024.0);
    journal.EndRun();
  }

  std::string error;
  auto reader = pipkin::JournalReader::Open(path, &error);
  if (!reader) {
    std::printf("cannot read: %s\n", error.c_str());
    return;
  }
  const Query queries[] = {
      {"visits by host",
       [](auto& r, LocalDate d, int64_t now) { r.VisitsByHost(d, now); }},
      {"refusals by host",
       [](auto& r, LocalDate d, int64_t) { r.RefusalsByHost(d); }},
      {"parental actions",
       [](auto& r, LocalDate d, int64_t) { r.ParentalActions(d); }},
      {"runs", [](auto& r, LocalDate d, int64_t now) { r.Runs(d, now); }},
      {"seconds per half-hour",
       [](auto& r, LocalDate d, int64_t now) { r.SecondsPerHalfHour(d, now); }},
      {"week and top sites",
       [](auto& r, LocalDate d, int64_t now) {
         r.Week(pipkin::AddDays(d, -6), now, 10);
       }},
  };
  std::printf("query times, median of 7 (ms):      %10s %10s\n", "day 45",
              "today");
  for (const Query& query : queries) {
    std::vector<double> figures[2];
    LocalDate dates[2] = {pipkin::AddDays(kLastDay, -(days - 45)), kLastDay};
    for (int which = 0; which < 2; ++which) {
      int64_t now = pipkin::StartOfDay(dates[which]) + 23 * 3600;
      for (int run = 0; run < 7; ++run) {
        Clock::time_point start = Clock::now();
        query.run(*reader, dates[which], now);
        figures[which].push_back(SecondsSince(start) * 1e3);
      }
    }
    std::printf("  %-34s %10.2f %10.2f\n", query.name, Median(figures[0]),
                Median(figures[1]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int days = 90;
  int events_per_day = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--days") == 0) {
      days = std::max(46, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--events-per-day") == 0) {
      events_per_day = std::max(100, std::atoi(argv[i + 1]));
    }
  }
  std::filesystem::path dir =
      pipkin::bench::MakeScratchDirectory("pipkin-journal-");
  if (dir.empty()) return 1;
  // The memory figures first, before anything else has touched SQLite.
  MeasureDays(dir, days, events_per_day);
  std::printf("\n");
  MeasureEnqueue(dir);
  std::printf("\n");
  MeasureBurst(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
