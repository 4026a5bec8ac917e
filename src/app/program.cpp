#include "app/program.h"

#include <glib-unix.h>
#include <gtkmm.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/command_line.h"
#include "base/gobject_ptr.h"
#include "browser/browser_window.h"
#include "service/locked_place.h"
#include "service/service_client.h"
#include "service/service_family_store.h"
#include "service/service_journal_sink.h"
#include "storage/app_directory.h"
#include "storage/local_family_store.h"
#include "storage/regular_file.h"
#include "storage/settings_store.h"
#include "surflog/activity_journal.h"
#include "ui/message_boxes.h"
#include "webview/web_engine.h"

namespace pipkin {
namespace {

// Also the name of the desktop entry, org.moravik.Pipkin.desktop, and of the
// icon it shows.
constexpr char kApplicationId[] = "org.moravik.Pipkin";

constexpr char kCommand[] = "pipkin";
constexpr char kHelp[] =
    "Usage: pipkin [OPTION]\n"
    "Opens the window of Pipkin, a web browser for children with controls\n"
    "for a parent.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

// The window takes nothing from the command line.
CommandLine ReadArguments(int argc, char** argv) {
  CommandLine read = ReadCommandLine(argc, argv, {});
  if (read.error.empty() && !read.AsksHelpOrVersion() &&
      !read.operands.empty()) {
    read.error = "takes no arguments, not '" + read.operands[0] + "'";
  }
  return read;
}

// The program ends the moment its window closes, hidden dialogs and boxes
// still shown included: no further event of any window is handled, and no
// answer of theirs runs. The web engine's processes follow on their own
// when their connection to this one closes.
[[noreturn]] void EndProgram() {
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

// The family's directory made and filled where it is missing, and whatever
// of it or of the settings file cannot be read or written said on standard
// error, where whoever runs the program from a terminal or reads the
// session's log sees it. The parent sees it in the settings dialog too, or
// at RC for the settings file; the child never does.
void PrepareFiles(FamilyStore& family_files, const SettingsStore& settings) {
  for (const FamilyFileProblem& problem : family_files.Prepare()) {
    std::fprintf(stderr, "pipkin: %s\n", DescribeProblem(problem).c_str());
  }
  SettingsFileState state = settings.CheckFile();
  if (state.kind == SettingsFileState::Kind::kUnreadable) {
    std::fprintf(
        stderr, "pipkin: %s\n",
        DescribeUnreadable(settings.file_path(), state.reason).c_str());
  } else if (state.kind == SettingsFileState::Kind::kDamaged) {
    std::fprintf(stderr,
                 "pipkin: %s is damaged (%s); it is kept aside at the "
                 "parent's next RC\n",
                 settings.file_path().c_str(), state.reason.c_str());
  }
}

// The family's files of the run and the directory they are found from.
struct RunFamilyFiles {
  AppDirectory app;
  std::unique_ptr<FamilyStore> store;
};

// The account's home as the system's user database gives it.
std::string AccountHome() {
  passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : g_get_home_dir();
}

// Where the run takes the family's files from. A locked account's are the
// service's, whatever XDG_DATA_HOME, XDG_CONFIG_HOME or a portable marker
// say; one whose service does not answer reads them from a directory it
// cannot search, so that every one of them is unreadable and blocks what
// it controls.
RunFamilyFiles FamilyFilesOf(const AccountLock& lock, ServiceClient& service) {
  AppDirectory own = AppDirectory::OfRunningProgram();
  switch (lock.kind) {
    case AccountLock::Kind::kNotLocked: {
      auto store = std::make_unique<LocalFamilyStore>(
          LocalFamilyStore::ForCurrentUser());
      AppDirectory app = store->app_directory();
      return {std::move(app), std::move(store)};
    }
    case AccountLock::Kind::kLocked: {
      auto store = std::make_unique<ServiceFamilyStore>(
          service, lock, own.text(), AccountHome());
      AppDirectory app = store->app_directory();
      return {std::move(app), std::move(store)};
    }
    case AccountLock::Kind::kUnreachable:
      break;
  }
  std::string nowhere = LockedPlaces::System().UnreachablePlace();
  AppDirectory app(own.text(), nowhere);
  return {app, std::make_unique<LocalFamilyStore>(app, nowhere)};
}

gboolean OnTerminationSignal(gpointer window) {
  static_cast<BrowserWindow*>(window)->Shutdown();
  return G_SOURCE_REMOVE;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  if (std::optional<int> status =
          AnswerCommandLine(kCommand, ReadArguments(argc, argv), kHelp)) {
    return *status;
  }
  // Nothing of the command line is left for GTK to read.
  int gtk_argc = 1;
  char program_name[] = "pipkin";
  char* gtk_arguments[] = {program_name, nullptr};
  char** gtk_argv = gtk_arguments;
  // The window's class (X11) and application id (Wayland) come from the
  // program name: named like the desktop entry, shells match the window to
  // its launcher and icon.
  g_set_prgname(kApplicationId);
  // What people read where the program is named (the sound settings, say),
  // which would otherwise be the program name.
  g_set_application_name("Pipkin");
  Glib::RefPtr<Gtk::Application> application = Gtk::Application::create(
      gtk_argc, gtk_argv, kApplicationId, Gio::APPLICATION_NON_UNIQUE);

  ServiceClient service = ServiceClient::ForSystemBus();
  AccountLock lock = service.FindAccountLock();
  RunFamilyFiles run_files = FamilyFilesOf(lock, service);
  FamilyStore& family_files = *run_files.store;
  const AppDirectory& app_directory = run_files.app;
  if (lock.kind == AccountLock::Kind::kLocked) {
    // The parental session that the service opens lives in this process,
    // which no other process of the account may look into.
    prctl(PR_SET_DUMPABLE, 0);
  } else if (lock.kind == AccountLock::Kind::kUnreachable) {
    std::fprintf(stderr, "pipkin: %s; everything is blocked\n",
                 lock.reason.c_str());
  }
  SettingsStore settings(family_files);
  PrepareFiles(family_files, settings);
  GtkMessageBoxes message_boxes;
  SystemClock clock;
  // Its thread opens the file: the window does not wait for the disk.
  // A locked account's journal is written by the service alone.
  ActivityJournal journal =
      lock.kind == AccountLock::Kind::kLocked
          ? ActivityJournal(
                std::make_unique<ServiceJournalSink>(service),
                family_files.PathForMapping(FamilyFile::kActivityJournal),
                clock)
          : ActivityJournal(FamilyJournalOptions(family_files), clock);
  std::unique_ptr<WebEngine> engine;
  std::unique_ptr<BrowserWindow> window;

  // The desktop session ending closes the window like its close button.
  application->property_register_session() = true;
  SignalConnection query_end(
      application->gobj(), "query-end",
      G_CALLBACK(+[](GtkApplication*, gpointer window) {
        auto& owner = *static_cast<std::unique_ptr<BrowserWindow>*>(window);
        if (owner) owner->Shutdown();
      }),
      &window);
  application->signal_activate().connect([&] {
    if (window) return;
    engine = std::make_unique<WebEngine>(
        WebEngine::ForCurrentUser(app_directory, family_files));
    window = std::make_unique<BrowserWindow>(BrowserWindowServices{
        app_directory, family_files, settings, message_boxes, *engine, clock,
        EndProgram, journal});
    application->add_window(*window);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(signal, OnTerminationSignal, window.get());
    }
    window->show();
  });
  return application->run(gtk_argc, gtk_argv);
}

}  // namespace pipkin
