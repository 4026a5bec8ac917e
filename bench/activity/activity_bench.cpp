// Measures the parent's Activity window on a journal of 90 generated days
// of a heavy user (2,000 events a day, today among them), beside the same
// window on an empty journal:
//
// 1. Opening on today: the window made and shown on today, until it has
//    drawn itself (the target is 200 ms).
// 2. Switching day: the day before, and back, each until drawn (the target
//    is 50 ms), and the week view of a day.
// 3. Both again where the refusals name lines at the end of a list of
//    500,000 lines, beside the same days without a list.
//
// Usage: xvfb-run activity_bench [--days N] [--events-per-day N]
// The journal is written in a temporary directory, removed at the end.

#include <gtkmm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "journal/heavy_days.h"
#include "parental/activity_window.h"
#include "storage/local_family_store.h"
#include "support/no_boxes.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"
#include "surflog/journal_store.h"

namespace {

using pipkin::bench::NoBoxes;

using pipkin::LocalDate;
using pipkin::bench::Clock;
using pipkin::bench::Median;
using pipkin::bench::SecondsSince;

constexpr LocalDate kToday{2026, 12, 21};

class BenchClock : public pipkin::Clock {
 public:
  pipkin::LocalDateTime Now() const override {
    return pipkin::LocalTimeAt(UnixMilliseconds() / 1000);
  }
  int64_t UnixMilliseconds() const override {
    return (pipkin::StartOfDay(kToday) + 23 * 3600) * 1000;
  }
};

// The host of a refused address stands for the list line that refused it.
std::string HostLine(const std::string& address) {
  size_t start = address.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  return address.substr(start, address.find('/', start) - start);
}

bool Generate(const std::string& path, int days, int events_per_day,
              bool list_lines = false) {
  pipkin::JournalStore store(
      {path, list_lines ? HostLine : nullptr, {"bench", 1, 1}});
  if (!store.Open().empty()) return false;
  std::mt19937 random(7);
  uint64_t token = 1;
  for (int back = days - 1; back >= 0; --back) {
    std::vector<pipkin::JournalEvent> events = pipkin::bench::HeavyDay(
        pipkin::AddDays(kToday, -back), events_per_day, token, random);
    if (!store.Write(events).empty()) return false;
  }
  return true;
}

// Runs the main loop until `widget` has been drawn once more.
void UntilDrawn(Gtk::Widget& widget) {
  bool drawn = false;
  sigc::connection drawing = widget.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      false);
  widget.queue_draw();
  Clock::time_point start = Clock::now();
  Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default();
  while (!drawn && SecondsSince(start) < 10) context->iteration(false);
  drawing.disconnect();
}

struct Figures {
  std::vector<double> opens;
  std::vector<double> switches;
  std::vector<double> filled;
  std::vector<double> weeks;
};

// Five rounds of opening the window on today, stepping back four days and
// showing the week of the last of them.
Figures Measure(const pipkin::FamilyStore& family_files,
                const std::string& journal) {
  BenchClock clock;
  NoBoxes boxes;
  Figures figures;
  for (int round = 0; round < 5; ++round) {
    Gtk::Window owner;
    Clock::time_point open = Clock::now();
    pipkin::ActivityWindow window(owner, family_files, journal, clock, boxes,
                                  nullptr);
    window.ShowToday();
    window.show();
    UntilDrawn(window);
    figures.opens.push_back(SecondsSince(open));
    for (int back = 1; back <= 4; ++back) {
      Clock::time_point step = Clock::now();
      window.ShowDay(pipkin::AddDays(kToday, -back * (round + 1)));
      figures.filled.push_back(SecondsSince(step));
      UntilDrawn(window);
      figures.switches.push_back(SecondsSince(step));
    }
    Clock::time_point week = Clock::now();
    window.ShowWeek(true);
    UntilDrawn(window);
    figures.weeks.push_back(SecondsSince(week));
  }
  return figures;
}

void Report(const char* what, const std::vector<double>& seconds,
            const std::vector<double>& floor, double target_ms) {
  double worst = *std::max_element(seconds.begin(), seconds.end());
  std::printf(
      "%-34s median %6.1f ms worst %6.1f ms   median %6.1f ms worst %6.1f ms"
      "  (target %.0f ms: %s)\n",
      what, Median(seconds) * 1000, worst * 1000, Median(floor) * 1000,
      *std::max_element(floor.begin(), floor.end()) * 1000, target_ms,
      worst * 1000 <= target_ms ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  int days = 90;
  int events_per_day = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--days") == 0) days = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--events-per-day") == 0) {
      events_per_day = std::atoi(argv[i + 1]);
    }
  }
  Glib::RefPtr<Gtk::Application> application = Gtk::Application::create(
      "org.moravik.PipkinActivityBench", Gio::APPLICATION_NON_UNIQUE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "activity_bench needs a display (xvfb-run)\n");
    return 1;
  }
  std::filesystem::path dir =
      pipkin::bench::MakeScratchDirectory("pipkin-activity-bench-");
  if (dir.empty()) return 1;
  std::string journal = (dir / "activity.sqlite").string();
  Clock::time_point generating = Clock::now();
  if (!Generate(journal, days, events_per_day)) {
    std::fprintf(stderr, "could not write the journal in %s\n", dir.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::printf("%d days of %d events generated in %.1f s (%.1f MB)\n", days,
              events_per_day, SecondsSince(generating),
              std::filesystem::file_size(journal) / 1048576.0);

  // The floor: the same window on a journal that holds nothing, in which
  // what is left is the window's own making and drawing.
  std::string empty = (dir / "empty.sqlite").string();
  if (!Generate(empty, 0, 0)) {
    std::fprintf(stderr, "could not write the journal in %s\n", dir.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  pipkin::LocalFamilyStore app(pipkin::AppDirectory(dir.string()));
  Figures heavy = Measure(app, journal);
  Figures floor = Measure(app, empty);
  std::printf("%-34s %-40s %s\n", "", "90 heavy days",
              "floor: an empty journal");
  Report("open on today, until drawn", heavy.opens, floor.opens, 200);
  Report("switch day, until drawn", heavy.switches, floor.switches, 50);
  Report("  of which read and filled", heavy.filled, floor.filled, 50);
  Report("week view, until drawn", heavy.weeks, floor.weeks, 200);

  // The same days refused by the lines of a family's long list, which the
  // window numbers: the lines at its end, after 500,000 others.
  std::filesystem::path listed_dir = dir / "listed";
  std::filesystem::create_directory(listed_dir);
  std::string listed = (listed_dir / "activity.sqlite").string();
  {
    std::string list;
    for (int i = 0; i < 500000; ++i) {
      list += "filler" + std::to_string(i) + ".example.net\r\n";
    }
    for (int i = 0; i < 50; ++i) {
      list += "www.site" + std::to_string(i) + ".example.org\r\n";
    }
    list += "ads.example.net\r\n";
    std::FILE* file = std::fopen((listed_dir / "nosurf.txt").c_str(), "wb");
    if (!file ||
        std::fwrite(list.data(), 1, list.size(), file) != list.size() ||
        std::fclose(file) != 0 ||
        !Generate(listed, days, events_per_day, true)) {
      std::fprintf(stderr, "could not write %s\n", listed_dir.c_str());
      std::filesystem::remove_all(dir);
      return 1;
    }
  }
  Figures long_list = Measure(
      pipkin::LocalFamilyStore(pipkin::AppDirectory(listed_dir.string())),
      listed);
  std::printf("\n%-34s %-40s %s\n", "", "a list of 500,050 lines",
              "peer: the same days, no list");
  Report("open on today, until drawn", long_list.opens, heavy.opens, 200);
  Report("switch day, until drawn", long_list.switches, heavy.switches, 50);
  Report("  of which read and filled", long_list.filled, heavy.filled, 50);
  std::filesystem::remove_all(dir);
  return 0;
}
