// Subresource benchmark: a page of 200 images, scripts and style sheets
// from four allowed hosts, each request checked by the web-process filter,
// loaded with a 1,000,000-entry block list and with an empty one (and,
// for scale, without the filter), alternating, in one run. Measured: the
// time from asking for the page to the end of its load, and the PSS of the
// whole process tree (UI, web and network processes, sandbox helpers) once
// the loads are done.
//
// Each subject is a fresh process with its own engine: the first load
// includes starting the web process and compiling the list there, and is
// shown apart; the loads after it are the steady state compared.
//
// Usage: subresources_bench APP_DIR [--entries N] [--runs N] [--loads N]
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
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

constexpr int kServers = 4;
constexpr int kImagesPerServer = 40;
constexpr int kScriptsPerServer = 5;
constexpr int kStyleSheetsPerServer = 5;
constexpr int kSubresources =
    kServers * (kImagesPerServer + kScriptsPerServer + kStyleSheetsPerServer);

// The shapes parents paste, as the block list benchmark makes them: plain
// hosts, hosts-file lines, adblock lines, and a few keywords and paths.
// None of them matches 127.0.0.1.
void WriteList(const fs::path& path, size_t entries) {
  std::mt19937_64 random(20241220);
  auto letters = [&](size_t min, size_t max) {
    std::string text;
    size_t length = min + random() % (max - min + 1);
    for (size_t i = 0; i < length; ++i) text += char('a' + random() % 26);
    return text;
  };
  static const char* const kTopLevel[] = {".com", ".net",     ".org",
                                          ".io",  ".example", ".info"};
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < entries; ++i) {
    std::string host = letters(4, 12) + "." + letters(3, 10) +
                       kTopLevel[random() % std::size(kTopLevel)];
    if (i % 10000 == 1) {
      out << "kw" << letters(6, 10) << "\r\n";
    } else if (i % 10000 == 2) {
      out << host << "/private/\r\n";
    } else if (random() % 10 < 7) {
      out << host << "\r\n";
    } else if (random() % 3 < 2) {
      out << "0.0.0.0 " << host << "\r\n";
    } else {
      out << "||" << host << "^\r\n";
    }
  }
  out << "\r\n";
}

// Four servers on 127.0.0.1, each one host of the page, served from a
// thread of their own so that the browser's main loop is left to itself.
class Servers {
 public:
  Servers() {
    std::atomic<bool> ready = false;
    thread_ = std::thread([this, &ready] {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      servers_ =
          pipkin::bench::StartLoopbackServers(kServers, Handle, this, ports_);
      ready = true;
      g_main_loop_run(loop_);
      for (SoupServer* server : servers_) g_object_unref(server);
      g_main_context_pop_thread_default(context_);
    });
    while (!ready) std::this_thread::yield();
  }
  ~Servers() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::string Origin(int server) const {
    return "http://127.0.0.1:" + std::to_string(ports_[server]);
  }
  int answered() const { return answered_; }

 private:
  static void Handle(SoupServer*, SoupServerMessage* message, const char* path,
                     GHashTable*, gpointer self_pointer) {
    auto* self = static_cast<Servers*>(self_pointer);
    std::string_view name(path);
    pipkin::bench::AnswerUncached(message);
    if (name.starts_with("/page")) {
      std::string page = self->Page(name.substr(5));
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY,
                                       page.data(), page.size());
    } else {
      pipkin::bench::AnswerSubresource(message, name);
    }
    ++self->answered_;
  }

  // The page of load `tag`: every address is new to the engine's caches.
  std::string Page(std::string_view tag) const {
    std::string html = "<!DOCTYPE html><title>200</title>\n";
    std::string suffix = std::string(tag);
    for (int server = 0; server < kServers; ++server) {
      std::string origin = Origin(server);
      for (int i = 0; i < kStyleSheetsPerServer; ++i) {
        html += "<link rel=stylesheet href='" + origin + "/style" +
                std::to_string(i) + suffix + ".css'>\n";
      }
      for (int i = 0; i < kScriptsPerServer; ++i) {
        html += "<script src='" + origin + "/script" + std::to_string(i) +
                suffix + ".js'></script>\n";
      }
      for (int i = 0; i < kImagesPerServer; ++i) {
        html += "<img src='" + origin + "/image" + std::to_string(i) + suffix +
                ".gif'>\n";
      }
    }
    return html;
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::vector<SoupServer*> servers_;
  int ports_[kServers] = {};
  std::atomic<int> answered_ = 0;
};

struct Result {
  double first_load = 0;
  double load = 0;  // median of the loads after the first
  double megabytes = 0;
  size_t processes = 0;
  bool complete = true;  // every subresource reached its server
};

// One subject, in a process of its own: `list` empty for no filter.
Result RunSubject(const fs::path& app, const fs::path& work,
                  const std::string& list, int loads) {
  gtk_init(nullptr, nullptr);
  Servers servers;
  pipkin::WebEngine::Options options{(work / "data").string(),
                                     (work / "cache").string(), ""};
  if (!list.empty()) {
    options.web_extension_directory = (app / "webextension").string();
    options.block_list_file = list;
  }
  pipkin::WebEngine engine(options);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new_with_context(engine.context());
  engine.AttachView(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  bool finished = false;
  g_signal_connect(
      view, "load-changed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer finished) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(finished) = true;
      }),
      &finished);
  Result result;
  std::vector<double> times;
  for (int i = 0; i <= loads; ++i) {
    int answered_before = servers.answered();
    std::string uri = servers.Origin(0) + "/page-" + std::to_string(i);
    finished = false;
    Clock::time_point start = Clock::now();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    RunUntil(finished);
    double seconds =
        std::chrono::duration<double>(Clock::now() - start).count();
    if (servers.answered() - answered_before != kSubresources + 1) {
      result.complete = false;
    }
    if (i == 0) {
      result.first_load = seconds;
    } else {
      times.push_back(seconds);
    }
  }
  result.load = Median(times);
  Settle();
  std::vector<pid_t> tree = pipkin::bench::ProcessTree(getpid());
  result.megabytes = pipkin::bench::TreePssMegabytes(tree);
  result.processes = tree.size();
  gtk_widget_destroy(window);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s APP_DIR [--entries N] [--runs N] [--loads N]\n",
                 argv[0]);
    return 2;
  }
  fs::path app = fs::absolute(argv[1]);
  size_t entries =
      pipkin::bench::NumberOption(argc, argv, "--entries", 1000000);
  int runs = pipkin::bench::NumberOption(argc, argv, "--runs", 3);
  int loads = pipkin::bench::NumberOption(argc, argv, "--loads", 9);

  fs::path work = MakeScratchDirectory("pipkin-subresources-");
  if (work.empty()) return 1;
  fs::create_directories(work / "lists");
  fs::path long_list = work / "lists/long.txt";
  fs::path empty_list = work / "lists/empty.txt";
  WriteList(long_list, entries);
  std::ofstream(empty_list, std::ios::binary) << "\r\n";

  struct Subject {
    std::string name;
    std::string list;
    std::vector<double> first_loads = {}, loads = {}, megabytes = {};
    size_t processes = 0;
    bool complete = true;
  };
  std::vector<Subject> subjects = {
      {"no filter", ""},
      {"empty list", empty_list.string()},
      {std::to_string(entries) + " entries", long_list.string()},
  };
  for (int run = 0; run < runs; ++run) {
    for (Subject& subject : subjects) {
      Result result;
      fs::path subject_work = work / "subject";
      if (!RunInChild(
              subject_work,
              [&] {
                return RunSubject(app, subject_work, subject.list, loads);
              },
              result)) {
        std::fprintf(stderr, "%s: the subject ended without a result\n",
                     subject.name.c_str());
        return 1;
      }
      subject.first_loads.push_back(result.first_load);
      subject.loads.push_back(result.load);
      subject.megabytes.push_back(result.megabytes);
      subject.processes = result.processes;
      subject.complete = subject.complete && result.complete;
    }
  }
  fs::remove_all(work);

  std::printf(
      "subresources benchmark: a page of %d subresources from %d hosts, "
      "%d runs of %d loads each, medians\n",
      kSubresources, kServers, runs, loads);
  std::printf("%-18s %15s %14s %16s %10s\n", "", "first load (s)", "load (s)",
              "tree PSS (MB)", "processes");
  for (const Subject& subject : subjects) {
    std::printf("%-18s %15.3f %14.4f %16.1f %10zu%s\n", subject.name.c_str(),
                Median(subject.first_loads), Median(subject.loads),
                Median(subject.megabytes), subject.processes,
                subject.complete ? "" : "  (some subresources never arrived)");
  }
  double ratio = Median(subjects[2].loads) / Median(subjects[1].loads);
  std::printf("load time, long list / empty list: %.3f (target 1.10)\n", ratio);
  return 0;
}
