// Connection gate benchmark: the engine reaching the network through the
// gate against the same engine connecting directly, with the program's
// extension and a block list of some hosts (none of them 127.0.0.1).
// Measured:
//   - the time from asking for a page of 200 images, scripts and style
//     sheets from 20 hosts (servers) on 127.0.0.1 to the end of its load,
//     the median of the loads after the first, and the throughput of a
//     100 MB video file that the page reads whole with fetch(), as its
//     media player would, the median of the reads: both engines in one
//     process, taking turns;
//   - the subject's own PSS (anonymous memory and its own files) of its
//     process tree (UI, web and network processes), of its UI process,
//     where the gate runs, and of its network process, once the loads and
//     reads are done: each engine in a fresh process.
// The servers run in a process of their own, so that they count in no
// subject's memory and take no subject's time.
//
// Usage: gate_bench APP_DIR [--runs N] [--loads N] [--reads N]
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_runs.h"
#include "support/process_tree.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"
#include "webview/web_engine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pipkin::bench::MakeScratchDirectory;
using pipkin::bench::Median;
using pipkin::bench::RunInChild;
using pipkin::bench::RunUntil;
using pipkin::bench::Settle;

namespace {

constexpr int kHosts = 20;
constexpr int kImagesPerHost = 8;
constexpr int kSubresources = kHosts * (kImagesPerHost + 2);
constexpr size_t kVideoBytes = 100 << 20;

struct Ports {
  int of[kHosts] = {};
};

std::string Origin(const Ports& ports, int host) {
  return "http://127.0.0.1:" + std::to_string(ports.of[host]);
}

// The page of load `tag`: every address is new to the engine's caches.
std::string Page(const Ports& ports, std::string_view tag) {
  std::string html = "<!DOCTYPE html><title>200</title>\n";
  std::string suffix(tag);
  for (int host = 0; host < kHosts; ++host) {
    std::string origin = Origin(ports, host);
    html += "<link rel=stylesheet href='" + origin + "/style" + suffix +
            ".css'>\n<script src='" + origin + "/script" + suffix +
            ".js'></script>\n";
    for (int i = 0; i < kImagesPerHost; ++i) {
      html += "<img src='" + origin + "/image" + std::to_string(i) + suffix +
              ".gif'>\n";
    }
  }
  return html;
}

struct ServerState {
  Ports ports;
  std::string video;
};

void Handle(SoupServer*, SoupServerMessage* message, const char* path,
            GHashTable*, gpointer state_pointer) {
  auto* state = static_cast<ServerState*>(state_pointer);
  std::string_view name(path);
  pipkin::bench::AnswerUncached(message);
  if (name.starts_with("/page")) {
    std::string page = Page(state->ports, name.substr(5));
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY,
                                     page.data(), page.size());
  } else if (name.starts_with("/video")) {
    soup_server_message_set_response(message, "video/mp4", SOUP_MEMORY_STATIC,
                                     state->video.data(), state->video.size());
  } else {
    pipkin::bench::AnswerSubresource(message, name);
  }
}

// The servers' process: writes their ports to `out`, then serves until it
// is ended.
[[noreturn]] void Serve(int out) {
  ServerState state;
  state.video.resize(kVideoBytes);
  std::mt19937_64 random(20250101);
  for (size_t i = 0; i + 8 <= state.video.size(); i += 8) {
    uint64_t word = random();
    std::memcpy(state.video.data() + i, &word, 8);
  }
  // Served until the process ends.
  pipkin::bench::StartLoopbackServers(kHosts, Handle, &state, state.ports.of);
  (void)!write(out, &state.ports, sizeof state.ports);
  close(out);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  _exit(0);
}

// The CPU time of this process's threads named `name`, in seconds.
double ThreadSeconds(const std::string& name) {
  double seconds = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string found;
    std::getline(comm, found);
    if (found != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // utime and stime are fields 14 and 15; the state, field 3, comes
    // first here.
    for (int i = 3; i < 14; ++i) fields >> field;
    long user = 0, system = 0;
    fields >> user >> system;
    seconds += double(user + system) / sysconf(_SC_CLK_TCK);
  }
  return seconds;
}

// Both subjects' figures from one process, where they took turns, so
// that the machine's ups and downs fall on both alike.
struct Timing {
  double first_load[2] = {};
  double load[2] = {};             // medians of the loads after the first
  double megabytes_per_s[2] = {};  // medians of the reads
  double gate_cpu_ms = 0;          // the gate's threads', per load
  bool complete = true;            // every read had all its bytes
};

// The memory of one subject, in a process of its own.
struct Memory {
  double tree_megabytes = 0;
  double ui_megabytes = 0;
  double network_megabytes = 0;  // the engine's network process
  size_t processes = 0;
};

// Runs an async function body in the page; its result as text.
std::string RunInPage(WebKitWebView* view, const char* body) {
  struct Call {
    std::string answer;
    bool done = false;
  } call;
  webkit_web_view_call_async_javascript_function(
      view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value) {
          char* text = jsc_value_to_string(value);
          call->answer = text;
          g_free(text);
          g_object_unref(value);
        }
        call->done = true;
      },
      &call);
  RunUntil(call.done);
  return call.answer;
}

constexpr char kReadVideo[] = R"(
    const start = performance.now();
    const reader = (await fetch("/video.mp4?" + Math.random())).body
                       .getReader();
    let size = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      size += value.length;
    }
    return size + " " + (performance.now() - start);)";

// One engine and its view in a window: direct or through the gate.
class Browser {
 public:
  Browser(const fs::path& app, const fs::path& work, bool gate)
      : engine_(Options(app, work, gate)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    view_ =
        WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(engine_.context()));
    engine_.AttachView(view_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event,
                                    gpointer finished) {
                       if (event == WEBKIT_LOAD_FINISHED) {
                         *static_cast<bool*>(finished) = true;
                       }
                     }),
                     &finished_);
  }
  ~Browser() { gtk_widget_destroy(window_); }

  // Seconds from asking for the page to the end of its load.
  double Load(const std::string& uri) {
    finished_ = false;
    Clock::time_point start = Clock::now();
    webkit_web_view_load_uri(view_, uri.c_str());
    RunUntil(finished_);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  // MB/s of one read of the video file; NaN when it came short.
  double Read() {
    std::string answer = RunInPage(view_, kReadVideo);
    size_t size = 0;
    double ms = 0;
    if (std::sscanf(answer.c_str(), "%zu %lf", &size, &ms) != 2 ||
        size != kVideoBytes) {
      return NAN;
    }
    return size / 1e6 / (ms / 1000);
  }

 private:
  static pipkin::WebEngine::Options Options(const fs::path& app,
                                            const fs::path& work, bool gate) {
    fs::path own = work / (gate ? "gate" : "direct");
    pipkin::WebEngine::Options options{(own / "data").string(),
                                       (own / "cache").string(), ""};
    options.web_extension_directory = (app / "webextension").string();
    options.block_list_file = (work.parent_path() / "nosurf.txt").string();
    options.connection_gate = gate;
    return options;
  }

  pipkin::WebEngine engine_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool finished_ = false;
};

// Subject 0 is direct, 1 through the gate; they take turns, each going
// first every other time.
Timing TimeBoth(const fs::path& app, const fs::path& work, const Ports& ports,
                int loads, int reads) {
  gtk_init(nullptr, nullptr);
  Browser direct(app, work, false);
  Browser gated(app, work, true);
  Browser* browsers[2] = {&direct, &gated};
  Timing timing;
  std::vector<double> times[2], speeds[2];
  double gate_cpu = 0;
  for (int i = 0; i <= loads; ++i) {
    if (i == 1) gate_cpu = ThreadSeconds("pipkin-gate");
    for (int turn = 0; turn < 2; ++turn) {
      int subject = (i + turn) % 2;
      // Every address new to the engine's caches.
      std::string uri = Origin(ports, 0) + "/page-" + std::to_string(subject) +
                        "-" + std::to_string(i);
      double seconds = browsers[subject]->Load(uri);
      if (i == 0) {
        timing.first_load[subject] = seconds;
      } else {
        times[subject].push_back(seconds);
      }
    }
  }
  timing.gate_cpu_ms =
      (ThreadSeconds("pipkin-gate") - gate_cpu) * 1000 / std::max(loads, 1);
  for (int i = 0; i < reads; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      int subject = (i + turn) % 2;
      double speed = browsers[subject]->Read();
      timing.complete = timing.complete && !std::isnan(speed);
      speeds[subject].push_back(speed);
    }
  }
  for (int subject = 0; subject < 2; ++subject) {
    timing.load[subject] = Median(times[subject]);
    timing.megabytes_per_s[subject] = Median(speeds[subject]);
  }
  return timing;
}

Memory Weigh(const fs::path& app, const fs::path& work, const Ports& ports,
             bool gate, int loads, int reads) {
  gtk_init(nullptr, nullptr);
  Browser browser(app, work, gate);
  for (int i = 0; i <= loads; ++i) {
    browser.Load(Origin(ports, 0) + "/page-" + std::to_string(i));
  }
  for (int i = 0; i < reads; ++i) browser.Read();
  Settle();
  Memory memory;
  std::vector<pid_t> tree = pipkin::bench::ProcessTree(getpid());
  // The subject's own memory: the system's libraries, whose share moves
  // with whatever else runs on the machine, are left out.
  std::string own = work.string();
  memory.tree_megabytes = pipkin::bench::TreeOwnPssMegabytes(tree, own);
  memory.ui_megabytes = pipkin::bench::TreeOwnPssMegabytes({getpid()}, own);
  for (pid_t pid : tree) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("WebKitNetwork")) {
      memory.network_megabytes +=
          pipkin::bench::TreeOwnPssMegabytes({pid}, own);
    }
  }
  memory.processes = tree.size();
  return memory;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s APP_DIR [--runs N] [--loads N] [--reads N]\n",
                 argv[0]);
    return 2;
  }
  fs::path app = fs::absolute(argv[1]);
  // The machine's ups and downs move one load by several per cent: many
  // loads, taking turns, give a steady ratio.
  int runs = pipkin::bench::NumberOption(argc, argv, "--runs", 5);
  int loads = pipkin::bench::NumberOption(argc, argv, "--loads", 20);
  int reads = pipkin::bench::NumberOption(argc, argv, "--reads", 3);

  int port_pipe[2];
  if (pipe(port_pipe) != 0) return 1;
  pid_t servers = fork();
  if (servers == 0) {
    close(port_pipe[0]);
    Serve(port_pipe[1]);
  }
  close(port_pipe[1]);
  Ports ports;
  bool have_ports = read(port_pipe[0], &ports, sizeof ports) ==
                    static_cast<ssize_t>(sizeof ports);
  close(port_pipe[0]);
  if (!have_ports) return 1;

  fs::path work = MakeScratchDirectory("pipkin-gate-");
  if (work.empty()) return 1;
  {
    std::ofstream list(work / "nosurf.txt", std::ios::binary);
    for (int i = 0; i < 1000; ++i) {
      list << "listed" << i << ".example\r\n";
    }
  }

  const char* const names[2] = {"direct", "through the gate"};
  std::vector<double> first_loads[2], load_times[2], speeds[2], trees[2],
      uis[2], networks[2], gate_cpu;
  size_t processes = 0;
  bool complete = true;
  int status = 0;
  fs::path subject_work = work / "subject";
  for (int run = 0; run < runs && status == 0; ++run) {
    Timing timing;
    if (!RunInChild(
            subject_work,
            [&] { return TimeBoth(app, subject_work, ports, loads, reads); },
            timing)) {
      std::fprintf(stderr, "the timed run ended without a result\n");
      status = 1;
      break;
    }
    for (int subject = 0; subject < 2; ++subject) {
      first_loads[subject].push_back(timing.first_load[subject]);
      load_times[subject].push_back(timing.load[subject]);
      speeds[subject].push_back(timing.megabytes_per_s[subject]);
    }
    gate_cpu.push_back(timing.gate_cpu_ms);
    complete = complete && timing.complete;
    for (int subject = 0; subject < 2; ++subject) {
      Memory memory;
      if (!RunInChild(
              subject_work,
              [&] {
                return Weigh(app, subject_work, ports, subject == 1, loads,
                             reads);
              },
              memory)) {
        std::fprintf(stderr, "%s: the subject ended without a result\n",
                     names[subject]);
        status = 1;
        break;
      }
      trees[subject].push_back(memory.tree_megabytes);
      uis[subject].push_back(memory.ui_megabytes);
      networks[subject].push_back(memory.network_megabytes);
      processes = memory.processes;
    }
  }
  kill(servers, SIGTERM);
  waitpid(servers, nullptr, 0);
  fs::remove_all(work);
  if (status != 0) return status;

  std::printf(
      "connection gate benchmark: a page of %d subresources from %d hosts "
      "on 127.0.0.1 and a %zu MB video file read whole by the page, %d runs "
      "of %d loads and %d reads each, taking turns; medians\n",
      kSubresources, kHosts, kVideoBytes >> 20, runs, loads, reads);
  std::printf("%-18s %14s %10s %11s %11s %8s %9s\n", "", "first load (s)",
              "load (s)", "read (MB/s)", "own PSS, MB", "UI", "network");
  for (int subject = 0; subject < 2; ++subject) {
    std::printf(
        "%-18s %14.3f %10.4f %11.0f %11.1f %8.1f %9.1f%s\n", names[subject],
        Median(first_loads[subject]), Median(load_times[subject]),
        Median(speeds[subject]), Median(trees[subject]), Median(uis[subject]),
        Median(networks[subject]), complete ? "" : "  (some reads came short)");
  }
  std::printf(
      "(%zu processes each; the tree's PSS moves with the web "
      "process's JavaScript heap from run to run)\n",
      processes);
  std::printf("load time, gate / direct: %.3f (target at most 1.05)\n",
              Median(load_times[1]) / Median(load_times[0]));
  std::printf("the gate's CPU time per load: %.1f ms\n", Median(gate_cpu));
  std::printf("read throughput, gate / direct: %.3f (target at least 0.90)\n",
              Median(speeds[1]) / Median(speeds[0]));
  std::printf(
      "memory added by the gate: %+.1f MB in the UI process, where it runs, "
      "%+.1f MB in the network process, which it serves (target at most 5 "
      "together)\n",
      Median(uis[1]) - Median(uis[0]),
      Median(networks[1]) - Median(networks[0]));
  return 0;
}
