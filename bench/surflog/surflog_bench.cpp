// Measures what the settings dialog's creation costs with the parent's
// three editors on large files: the Addresses, Surf Log and Time pages are
// created and loaded in the dialog's order (block list, surf log, Monday),
// in a hidden window as the dialog is at its creation. For each case: the
// time until the loading steps return, the time until the boxes are full
// and the program idle (ready to use), the longest the main loop stood
// still on the way, and the memory added (now and at its peak). Then the
// dialog is shown on the large page, as the parent opens it: the time until
// it is first drawn, and the longest stand-still in the two seconds after,
// while the text is laid out.
//
// Usage: surflog_bench [--log-megabytes N] [--list-lines N]
// Each case runs in a process of its own.
// The files are generated (the same every run) in a temporary directory
// that is removed at the end.

#include <gtkmm.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "parental/addresses_tab.h"
#include "parental/surf_log_tab.h"
#include "parental/time_tab.h"
#include "storage/app_directory.h"
#include "storage/local_family_store.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"
#include "ui/message_boxes.h"

namespace {

using pipkin::bench::Clock;
using pipkin::bench::MakeScratchDirectory;
using pipkin::bench::SecondsSince;
using pipkin::bench::StatusKilobytes;
using pipkin::bench::WriteFile;

// Starts the peak over from what the process holds now.
void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs as the surf log grows: each run's start record, a few addresses,
// its end record.
std::string GenerateSurfLog(size_t bytes, int& runs) {
  std::string log;
  log.reserve(bytes + 512);
  runs = 0;
  while (log.size() < bytes) {
    log += "SURFING: 12/20/2026 10:15:00\r\n\r\r\n";
    for (int visit = 0; visit < 3; ++visit) {
      log += "https://www.site" + std::to_string((runs * 7 + visit) % 5000) +
             ".example.org/page/" + std::to_string(visit) + "\r\n";
    }
    log += "\r\nFINISHED AT: 12/20/2026 11:40:00\r\n\r\n" +
           std::string(44, '-') + "\r\n";
    ++runs;
  }
  return log;
}

std::string GenerateBlockList(int lines) {
  std::string list;
  for (int line = 0; line < lines; ++line) {
    list += "ads" + std::to_string(line) + ".tracker.example.com\r\n";
  }
  return list;
}

class NoBoxes : public pipkin::MessageBoxes {
 public:
  void Open(Gtk::Window*, pipkin::MessageKind, const std::string& text,
            pipkin::MessageAnswered answered, const std::string&) override {
    std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
    if (answered) answered(pipkin::MessageAnswer::kOk);
  }
};

struct Figures {
  double load_seconds = 0;
  double ready_seconds = 0;
  double longest_stall_seconds = 0;
  double added_mb = 0;
  double peak_added_mb = 0;
  double shown_seconds = 0;
  double shown_stall_seconds = 0;
};

// Runs the main loop for `seconds`; the longest single step.
double LongestStepWithin(double seconds) {
  Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default();
  Clock::time_point start = Clock::now();
  double longest = 0;
  while (SecondsSince(start) < seconds) {
    Clock::time_point step = Clock::now();
    if (!context->iteration(false)) continue;
    longest = std::max(longest, SecondsSince(step));
  }
  return longest;
}

// `shown_page`: the page the dialog is shown on afterwards (0 Addresses,
// 1 Time, 2 Surf Log).
Figures CreateAndLoad(const pipkin::AppDirectory& app, int shown_page) {
  pipkin::LocalFamilyStore family_files(app);
  NoBoxes boxes;
  pipkin::SystemClock system_clock;
  // The tab's Apply puts the list in force through it; its images go into
  // the bench's own directory, and its compile is over before the count.
  pipkin::AddressControl address_control(family_files,
                                         app.DataPath("/compiled"));
  address_control.PutSavedListInForce();
  ResetPeak();
  long before_kb = StatusKilobytes("VmRSS");
  Figures figures;
  Clock::time_point start = Clock::now();
  {
    Gtk::Window dialog;
    pipkin::SurfLogUndoText undo_text;
    Gtk::Notebook tabs;
    dialog.add(tabs);
    auto addresses = std::make_unique<pipkin::AddressesTab>(
        family_files, address_control, boxes, dialog);
    auto surf_log = std::make_unique<pipkin::SurfLogTab>(family_files, boxes,
                                                         dialog, undo_text);
    auto time = std::make_unique<pipkin::TimeTab>(family_files, system_clock,
                                                  boxes, dialog);
    tabs.append_page(addresses->widget(), "Addresses");
    tabs.append_page(time->widget(), "Time");
    tabs.append_page(surf_log->widget(), "Surf Log");
    addresses->Load();
    surf_log->Load();
    time->Load();
    figures.load_seconds = SecondsSince(start);
    Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default();
    while (context->pending()) {
      Clock::time_point step = Clock::now();
      context->iteration(false);
      figures.longest_stall_seconds =
          std::max(figures.longest_stall_seconds, SecondsSince(step));
    }
    figures.ready_seconds = SecondsSince(start);
    figures.added_mb = (StatusKilobytes("VmRSS") - before_kb) / 1024.0;
    figures.peak_added_mb = (StatusKilobytes("VmHWM") - before_kb) / 1024.0;

    tabs.set_current_page(shown_page);
    Clock::time_point show = Clock::now();
    bool drawn = false;
    dialog.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
          drawn = true;
          return false;
        },
        false);
    dialog.show_all();
    while (!drawn && SecondsSince(show) < 10) context->iteration(false);
    figures.shown_seconds = SecondsSince(show);
    figures.shown_stall_seconds = LongestStepWithin(2);
  }
  while (Glib::MainContext::get_default()->iteration(false)) {
  }
  return figures;
}

void Report(const std::string& name, double file_mb, const Figures& figures) {
  std::printf("%-28s %7.1f %8.3f %8.3f %8.3f %8.1f %8.1f %6.2f %8.3f %8.3f\n",
              name.c_str(), file_mb, figures.load_seconds,
              figures.ready_seconds, figures.longest_stall_seconds,
              figures.added_mb, figures.peak_added_mb,
              file_mb > 0 ? figures.peak_added_mb / file_mb : 0.0,
              figures.shown_seconds, figures.shown_stall_seconds);
}

// A complete application directory for one case.
std::filesystem::path LayOut(const std::filesystem::path& dir,
                             const std::string& log, const std::string& list) {
  std::filesystem::create_directories(dir / "buffer");
  for (int day = 1; day <= 7; ++day) {
    std::string lines;
    for (int slot = 0; slot < 48; ++slot) lines += "0\r\n";
    WriteFile((dir / ("buffer/buf" + std::to_string(day) + ".log")).string(),
              lines);
  }
  WriteFile((dir / "log.txt").string(), log);
  WriteFile((dir / "nosurf.txt").string(), list);
  return dir;
}

// One case in a process of its own, so that no case inherits memory that
// another freed: measure DIR PAGE NAME FILE_MB.
int MeasureOneCase(char** argv) {
  // Sets up gtkmm's wrappers; the display comes with gtk_init_check.
  Glib::RefPtr<Gtk::Application> application = Gtk::Application::create(
      "org.moravik.PipkinSurfLogBench", Gio::APPLICATION_NON_UNIQUE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "surflog_bench needs a display (xvfb-run)\n");
    return 1;
  }
  Report(argv[4], std::strtod(argv[5], nullptr),
         CreateAndLoad(pipkin::AppDirectory(argv[2]), std::atoi(argv[3])));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "measure") == 0) {
    return MeasureOneCase(argv);
  }
  size_t log_megabytes = 50;
  int list_lines = 1000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--log-megabytes") == 0) {
      log_megabytes = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--list-lines") == 0) {
      list_lines = std::atoi(argv[i + 1]);
    }
  }

  std::filesystem::path dir = MakeScratchDirectory("pipkin-bench-");
  if (dir.empty()) return 1;

  struct Case {
    std::string name;
    std::filesystem::path app;
    int shown_page;  // 0 Addresses, 1 Time, 2 Surf Log
    double file_mb;
  };
  std::vector<Case> cases;
  cases.push_back({"empty log and list", LayOut(dir / "empty", "", ""), 2, 0});
  {
    int runs = 0;
    std::string log = GenerateSurfLog(log_megabytes * 1000 * 1000, runs);
    cases.push_back({"surf log, " + std::to_string(runs) + " runs",
                     LayOut(dir / "log", log, ""), 2, log.size() / 1e6});
  }
  {
    std::string list = GenerateBlockList(list_lines);
    cases.push_back({"block list, " + std::to_string(list_lines) + " lines",
                     LayOut(dir / "list", "", list), 0, list.size() / 1e6});
  }

  std::printf("%-28s %7s %8s %8s %8s %8s %8s %6s %8s %8s\n", "case", "file MB",
              "loaded s", "ready s", "stall s", "added MB", "peak MB", "peak/x",
              "shown s", "stall s");
  std::fflush(stdout);
  int status = 0;
  for (const Case& one : cases) {
    std::string command = "'/proc/" + std::to_string(getpid()) +
                          "/exe' measure '" + one.app.string() + "' " +
                          std::to_string(one.shown_page) + " '" + one.name +
                          "' " + std::to_string(one.file_mb);
    if (std::system(command.c_str()) != 0) status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
