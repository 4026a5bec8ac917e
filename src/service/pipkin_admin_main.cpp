// pipkin-admin: the administrator's command of locked installations. Run
// as root: lock CHILD, unlock CHILD, status [CHILD], password CHILD; and
// report [--days N] [--account NAME], a day's activity as text, which an
// account may also run for itself.

#include <gio/gio.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/glib_memory.h"
#include "base/gobject_ptr.h"
#include "service/account_lock.h"
#include "service/default_session.h"
#include "service/locked_place.h"
#include "service/locked_place_store.h"
#include "service/parental_password.h"
#include "service/password_attempts.h"
#include "service/secret_text.h"
#include "storage/app_directory.h"
#include "storage/family_directory.h"
#include "storage/local_family_store.h"
#include "storage/regular_file.h"
#include "storage/save_files.h"
#include "storage/settings_store.h"
#include "surflog/journal_report.h"
#include "timecontrol/clock.h"

namespace {

using pipkin::LockedAccount;
using pipkin::LockedPlaces;

constexpr char kCommand[] = "pipkin-admin";
constexpr char kHelp[] =
    "Usage: pipkin-admin COMMAND [ACCOUNT]\n"
    "Keeps the family files of a child's account where the child cannot\n"
    "change them, kept by Pipkin's system service. Run as root.\n"
    "\n"
    "  lock CHILD      move CHILD's family files into the system's place and\n"
    "                  make the Pipkin session CHILD's default\n"
    "  unlock CHILD    put them back into CHILD's own data directory\n"
    "  status [CHILD]  tell which accounts are locked, and where their files\n"
    "                  are\n"
    "  password CHILD  set the parental password of a locked account\n"
    "  report [--days N] [--account NAME]\n"
    "                  print the activity of the last N days (1 unless told,\n"
    "                  at most 180) of NAME (the account running it unless\n"
    "                  told); root's to run for another account\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

// The display manager's name of the session that runs Pipkin alone.
constexpr char kPipkinSession[] = "pipkin";

// An empty variable counts as unset: run from a root shell without STATE_DIRECTORY, for example,
// Places gets /var/lib/pipkin.
std::string Directory(const char* variable, const char* fallback) {
  const char* given = std::getenv(variable);
  return given && *given ? given : fallback;
}

// pipkind builds its LockedPlaces from the same two variables and the same fallbacks. A default
// changed here and not there would make this command lock accounts in a place where the service
// does not look.
LockedPlaces Places() {
  return LockedPlaces(Directory("STATE_DIRECTORY", "/var/lib/pipkin"),
                      Directory("CACHE_DIRECTORY", "/var/cache/pipkin"));
}

// Those of the installation beside the program (a build tree, a prefix of
// its own), else the administrator's in /etc/pipkin/defaults.
std::string DefaultsDirectory() {
  std::error_code error;
  std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  // A portable installation (the build tree) keeps them beside the program.
  if (std::filesystem::exists(program / pipkin::kPortableMarker)) {
    return program.string();
  }
  return pipkin::DefaultsDirectory(
      program.string(),
      Directory("PIPKIN_ETC_DIRECTORY", pipkin::kSystemConfigDirectory));
}

std::string HomeOf(const LockedAccount& account) {
  passwd* entry = getpwuid(account.uid);
  return entry && entry->pw_dir ? entry->pw_dir : std::string();
}

// While it lives, the process reads and writes with the account's rights,
// so that nothing the account put in its own directories (a link to a
// file of root's) reaches further than the account could itself.
class AsAccount {
 public:
  explicit AsAccount(const LockedAccount& account) {
    gid_t group = account.gid;
    // The order matters: once the effective user is no longer root, the process may not set its
    // groups freely, so seteuid comes last. The group list is cut to the account's one gid, or
    // root's supplementary groups would still open files. The real and saved user ids stay root's,
    // which lets the destructor come back.
    held_ = setgroups(1, &group) == 0 && setegid(account.gid) == 0 &&
            seteuid(account.uid) == 0;
  }
  AsAccount(const AsAccount&) = delete;
  AsAccount& operator=(const AsAccount&) = delete;
  // The user id comes first, as the two calls after it need root's rights. This runs also when
  // held() is false, and so undoes a switch that stopped halfway. The supplementary groups end up
  // empty, not as they were before.
  ~AsAccount() {
    // Back to root, whose saved ids these are.
    if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(0, nullptr) != 0) {
      std::perror("pipkin-admin: cannot become root again");
      // Ends the process at once, so that no later step that expects root runs with mixed rights.
      std::_Exit(EXIT_FAILURE);
    }
  }
  // Ask this before touching the account's files: a failed switch does not throw, and may have
  // changed some ids and not others.
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// Where the account's sessions from before its lock are kept: root's
// alone, as the account has no business with them.
std::string SessionsBeforeLockPath(const LockedPlaces& places,
                                   const LockedAccount& account) {
  return places.state_root() + "/sessions/" + account.name + ".conf";
}

constexpr char kUsersFileGroup[] = "User";
constexpr char kDmrcGroup[] = "Desktop";

std::string Shown(const pipkin::DefaultSessions& sessions) {
  const std::optional<std::string>& name =
      sessions.session ? sessions.session : sessions.x_session;
  return name ? *name : "the system's default";
}

// Replaces a key file's sessions: AccountsService's users file as root,
// ~/.dmrc with the account's rights, so that a link the account put there
// leads nowhere it could not write itself. Empty or why not.
std::string RewriteSessionFile(const std::string& path, const char* group,
                               const pipkin::DefaultSessions& sessions,
                               pipkin::DefaultSessions* before, mode_t mode) {
  pipkin::FileBytes read = pipkin::ReadRegularFile(path, 64 << 10);
  if (read.status == pipkin::ReadStatus::kUnreadable) {
    return pipkin::DescribeUnreadable(path, read.reason);
  }
  // Taken from the old bytes, before the file is replaced. It is filled even if the write then
  // fails, so the callers pass a variable of their own and copy it to their result only when no
  // problem came back.
  if (before) *before = pipkin::ReadDefaultSessions(read.bytes, group);
  std::string text = pipkin::WriteDefaultSessions(read.bytes, group, sessions);
  if (!pipkin::ReplaceFileBytes(path, text, mode)) {
    return path + " cannot be written: " + std::strerror(errno);
  }
  return {};
}

// Sets the account's default session through AccountsService where it
// runs; otherwise in its users file, which AccountsService reads when it
// starts; otherwise in ~/.dmrc. `before`, when given, gets where and what
// was there. Gives what was done.
std::string SetDefaultSessions(const LockedAccount& account,
                               const std::string& place,
                               const pipkin::DefaultSessions& sessions,
                               pipkin::SessionsBeforeLock* before) {
  std::string shown = Shown(sessions);
  auto bus = pipkin::GObjectPtr<GDBusConnection>::Adopt(
      g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  // An empty place leaves the choice to this function; a named one, which UnlockSession passes
  // from what was kept, allows that way alone. A session taken from ~/.dmrc is thus put back
  // there, even if AccountsService runs by now.
  if (place.empty() || place == "AccountsService") {
    std::optional<pipkin::AccountsServiceUser> user =
        pipkin::FindAccountsServiceUser(bus.get(), account.name);
    if (user &&
        pipkin::SetAccountsServiceSessions(bus.get(), user->path, sessions)) {
      // The place is recorded by this fixed word, and the two files below by their path; the
      // comparisons with place rely on exactly these strings at the unlock.
      if (before) *before = {"AccountsService", user->sessions};
      return "set " + account.name + "'s default session to " + shown +
             " through AccountsService";
    }
  }
  std::string users = Directory("PIPKIN_ACCOUNTS_USERS_DIRECTORY",
                                "/var/lib/AccountsService/users");
  std::string users_file = users + "/" + account.name;
  std::string dmrc = HomeOf(account) + "/.dmrc";
  std::string problem;
  // With no place given, an existing users directory settles the choice: if its file cannot be
  // rewritten, ~/.dmrc is not tried and the problem goes into the closing message. A kept path
  // counts only if it equals the one worked out now, so a home moved since the lock ends in that
  // message too.
  if ((place.empty() && std::filesystem::is_directory(users)) ||
      place == users_file) {
    pipkin::DefaultSessions was;
    problem =
        RewriteSessionFile(users_file, kUsersFileGroup, sessions, &was, 0600);
    if (problem.empty()) {
      if (before) *before = {users_file, was};
      return "set " + account.name + "'s default session to " + shown + " in " +
             users_file + " (AccountsService reads it when it starts)";
    }
  } else if (place.empty() || place == dmrc) {
    AsAccount as(account);
    pipkin::DefaultSessions was;
    problem = as.held()
                  ? RewriteSessionFile(dmrc, kDmrcGroup, sessions, &was, 0644)
                  : "cannot take the account's rights";
    if (problem.empty()) {
      if (before) *before = {dmrc, was};
      return "set " + account.name + "'s default session to " + shown + " in " +
             dmrc;
    }
  }
  // Reached when nothing could be set; `before` is then untouched. The advice tells a lock from an
  // unlock by the session asked for.
  return "could not set " + account.name + "'s default session" +
         (problem.empty() ? std::string() : " (" + problem + ")") +
         ": choose " +
         (sessions.session == std::optional<std::string>(kPipkinSession)
              ? std::string("\"Pipkin for children\"")
              : std::string("another session")) +
         " for the account in the display manager";
}

// The Pipkin session made the account's default, and what was there kept
// for the unlock; a lock again after a failed unlock keeps the first.
std::string LockSession(const LockedPlaces& places,
                        const LockedAccount& account) {
  pipkin::SessionsBeforeLock before;
  std::string done = SetDefaultSessions(
      account, "", {kPipkinSession, kPipkinSession}, &before);
  std::string kept = SessionsBeforeLockPath(places, account);
  // An empty place means nothing was set, so there is nothing to keep. A file that exists was left
  // by an unlock that stopped early; the default session found now may be Pipkin's own, and
  // writing it would lose the one from before the first lock.
  if (!before.place.empty() && access(kept.c_str(), F_OK) != 0) {
    g_mkdir_with_parents((places.state_root() + "/sessions").c_str(), 0700);
    if (!pipkin::ReplaceFileBytes(kept, pipkin::SessionsBeforeLockText(before),
                                  0600)) {
      done += "; " + kept + " cannot be written: the unlock will leave the " +
              "system's default session";
    }
  }
  return done;
}

// What was the account's default session before its lock, put back where
// it was; the system's default where nothing was kept.
std::string UnlockSession(const LockedPlaces& places,
                          const LockedAccount& account) {
  std::string kept = SessionsBeforeLockPath(places, account);
  pipkin::FileBytes read = pipkin::ReadRegularFile(kept, 64 << 10);
  std::optional<pipkin::SessionsBeforeLock> before;
  if (read.status == pipkin::ReadStatus::kRead) {
    before = pipkin::ParseSessionsBeforeLock(read.bytes);
  }
  std::string done = before ? SetDefaultSessions(account, before->place,
                                                 before->sessions, nullptr)
                            : SetDefaultSessions(account, "", {}, nullptr);
  // Without this, the next lock would find the file and keep these old sessions instead of those
  // the account has by then.
  unlink(kept.c_str());
  return done;
}

// Tells the reason on standard error itself, so callers only have to return a failure. For uid 0
// AsAccount would hold nothing back, as the effective user would stay root.
std::optional<LockedAccount> Account(const std::string& name) {
  std::optional<LockedAccount> account = pipkin::LookUpAccount(name);
  if (!account) {
    std::fprintf(stderr, "%s: no account '%s'\n", kCommand, name.c_str());
  } else if (account->uid == 0) {
    std::fprintf(stderr, "%s: root's account is not locked\n", kCommand);
    return std::nullopt;
  }
  return account;
}

void Say(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Copies first and deletes last: the own files are read with the account's rights, stored as root,
// and removed only after StoreLocked gave no problem. The default session comes after that, and a
// failure there shows in the printed text alone, not in the exit status.
int Lock(const LockedAccount& account) {
  LockedPlaces places = Places();
  // A second lock would read the home that the first one emptied and store that over the locked
  // files.
  if (places.IsLocked(account.name)) {
    std::fprintf(stderr, "%s: %s is locked already\n", kCommand,
                 account.name.c_str());
    return EXIT_FAILURE;
  }
  pipkin::OwnFamilyFiles own = pipkin::OwnFamilyFiles::InHome(HomeOf(account));
  std::vector<std::string> report;
  pipkin::FamilyFilesContent content;
  {
    AsAccount as(account);
    if (!as.held()) {
      std::perror("pipkin-admin: cannot take the account's rights");
      return EXIT_FAILURE;
    }
    content = pipkin::ReadOwnFiles(own, report);
  }
  std::string problem = pipkin::StoreLocked(places, account, content,
                                            DefaultsDirectory(), report);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", kCommand, problem.c_str());
    // Takes away what was stored so far; a half-made place could otherwise count as locked and
    // have the next try refused.
    places.Remove(account.name);
    return EXIT_FAILURE;
  }
  {
    AsAccount as(account);
    // The lock already stands by now, so a failure to take the rights does not undo it.
    if (as.held()) pipkin::RemoveOwnFiles(own);
  }
  Say("locked " + account.name + ": its family files are in " +
      places.AccountDirectory(account.name));
  for (const std::string& line : report) Say("  " + line);
  Say("  " + LockSession(places, account));
  Say("  Pipkin takes the locked files at its next start");
  return EXIT_SUCCESS;
}

// Keeps Lock's rule of copying before deleting: the locked files are read as root, written with
// the account's rights, and their place is removed only when the writing gave no problem.
int Unlock(const LockedAccount& account) {
  LockedPlaces places = Places();
  if (!places.IsLocked(account.name)) {
    std::fprintf(stderr, "%s: %s is not locked\n", kCommand,
                 account.name.c_str());
    return EXIT_FAILURE;
  }
  pipkin::OwnFamilyFiles own = pipkin::OwnFamilyFiles::InHome(HomeOf(account));
  pipkin::FamilyFilesContent content = pipkin::ReadLocked(places, account);
  std::string problem;
  {
    AsAccount as(account);
    problem = as.held() ? pipkin::WriteOwnFiles(own, content)
                        : "cannot take the account's rights";
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s; %s stays locked\n", kCommand, problem.c_str(),
                 account.name.c_str());
    return EXIT_FAILURE;
  }
  // If this fails, the files are already back in the account's home. The command stops before
  // UnlockSession, so the kept sessions are still there for another try.
  if (problem = places.Remove(account.name); !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", kCommand, problem.c_str());
    return EXIT_FAILURE;
  }
  Say("unlocked " + account.name + ": its family files are in " +
      own.family_directory + " and " + own.settings_path);
  Say("  " + UnlockSession(places, account));
  return EXIT_SUCCESS;
}

void Describe(const LockedPlaces& places, const LockedAccount& account) {
  pipkin::SettingsStore verifier(places.VerifierPath(account.name));
  bool password = pipkin::ParentalPassword(verifier).HasPassword();
  Say(account.name + ": locked; family files in " +
      places.AccountDirectory(account.name) + ", the list's images in " +
      places.CacheDirectory(account.name) +
      (password ? "; a parental password is set"
                : "; no parental password is set (pipkin-admin password " +
                      account.name + ")"));
}

int Status(const std::optional<std::string>& name) {
  LockedPlaces places = Places();
  if (name) {
    std::optional<LockedAccount> account = Account(*name);
    if (!account) return EXIT_FAILURE;
    if (places.IsLocked(account->name)) {
      Describe(places, *account);
    } else {
      pipkin::OwnFamilyFiles own =
          pipkin::OwnFamilyFiles::InHome(HomeOf(*account));
      Say(account->name + ": not locked; its own family files are in " +
          own.family_directory);
    }
    return EXIT_SUCCESS;
  }
  int locked = 0;
  std::error_code error;
  // With the error_code form a users directory that does not exist gives an empty loop instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator(
           places.state_root() + "/users", error)) {
    std::optional<LockedAccount> account =
        pipkin::LookUpAccount(entry.path().filename().string());
    // A name that no account carries any more is passed over and not counted; with nothing else
    // there, the answer is that no account is locked.
    if (!account) continue;
    Describe(places, *account);
    ++locked;
  }
  if (locked == 0) Say("no account is locked");
  return EXIT_SUCCESS;
}

// A line of standard input, not shown as it is typed on a terminal.
std::optional<std::string> ReadHidden(const char* prompt) {
  bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    tcgetattr(STDIN_FILENO, &saved);
    // Changes a copy, so that `saved` can bring the terminal back exactly as it was. TCSAFLUSH
    // throws away input typed before the switch, which would otherwise be taken for the password.
    termios quiet = saved;
    quiet.c_lflag &= ~ECHO;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    // Done before the result of the read is looked at, as the terminal would otherwise stay
    // without echo after an end of input. The line break stands for the Enter that was not shown.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!read) return std::nullopt;
  return line;
}

int Password(const LockedAccount& account) {
  LockedPlaces places = Places();
  if (!places.IsLocked(account.name)) {
    std::fprintf(stderr,
                 "%s: %s is not locked: its parental password is set in "
                 "Pipkin itself\n",
                 kCommand, account.name.c_str());
    return EXIT_FAILURE;
  }
  std::optional<std::string> typed = ReadHidden("New parental password: ");
  // Only a terminal is asked twice; piped input is a single line, and `again` becomes a copy of
  // it, so that the comparison below holds.
  std::optional<std::string> again =
      typed && isatty(STDIN_FILENO) ? ReadHidden("Type it again: ") : typed;
  if (!typed || !again) {
    std::fprintf(stderr, "%s: no password read\n", kCommand);
    return EXIT_FAILURE;
  }
  // The secret texts are made before the plain strings are overwritten; in the other order they
  // would hold zero bytes, and two passwords of the same length would compare equal.
  pipkin::SecretText first(*typed), second(*again);
  std::fill(typed->begin(), typed->end(), '\0');
  std::fill(again->begin(), again->end(), '\0');
  if (!(first == second)) {
    std::fprintf(stderr, "%s: the two passwords differ\n", kCommand);
    return EXIT_FAILURE;
  }
  pipkin::SettingsStore verifier(places.VerifierPath(account.name));
  if (!pipkin::ParentalPassword(verifier).StorePassword(first.view())) {
    std::fprintf(stderr, "%s: %s cannot be written\n", kCommand,
                 verifier.file_path().c_str());
    return EXIT_FAILURE;
  }
  pipkin::SystemClock clock;
  // The wrong tries are counted in the same store as the verifier. Without clearing them, the old
  // mistakes would still hold up the new password: after six, 5 seconds doubled three times make a
  // wait of 40.
  pipkin::PasswordAttempts(verifier, clock).RecordRight();
  Say("set the parental password of " + account.name);
  return EXIT_SUCCESS;
}

// The journal and the list, which names the refusals' lines, are read
// where they are kept: in the account's home, or the service's place of a
// locked account.
int Report(const std::vector<std::string>& arguments) {
  int days = 1;
  std::optional<std::string> name;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An option that needs a value but stands last fails both tests below and is refused as an
    // argument report does not take, so arguments[++i] stays inside the vector.
    bool has_value = i + 1 < arguments.size();
    if (argument == "--help") {
      std::fwrite(kHelp, 1, sizeof kHelp - 1, stdout);
      return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (argument == "--days" && has_value) {
      const std::string& text = arguments[++i];
      char* end = nullptr;
      errno = 0;
      long given = std::strtol(text.c_str(), &end, 10);
      // Each test catches another case: an empty text; a rest such as the x of 7x; a number too
      // large for long; and 0 or 181, just outside the range. What passes fits the cast to int.
      if (text.empty() || *end != '\0' || errno != 0 || given < 1 ||
          given > 180) {
        std::fprintf(stderr,
                     "%s: --days takes a number of days from 1 to 180, not "
                     "'%s' (see '%s --help')\n",
                     kCommand, text.c_str(), kCommand);
        return 2;
      }
      days = static_cast<int>(given);
    } else if (argument == "--account" && has_value) {
      name = arguments[++i];
    } else {
      std::fprintf(stderr, "%s: report does not take '%s' (see '%s --help')\n",
                   kCommand, argument.c_str(), kCommand);
      return 2;
    }
  }
  std::optional<LockedAccount> account;
  if (name) {
    account = pipkin::LookUpAccount(*name);
  } else if (passwd* entry = getpwuid(getuid())) {
    account = pipkin::LookUpAccount(entry->pw_name);
  }
  if (!account) {
    std::fprintf(stderr, "%s: no account '%s'\n", kCommand,
                 name ? name->c_str() : "of this process");
    return EXIT_FAILURE;
  }
  // The effective user decides, as files are opened with its rights. An ordinary account passes
  // when it names itself or gives no name.
  if (geteuid() != 0 && account->uid != geteuid()) {
    std::fprintf(stderr, "%s: only root reports on another account\n",
                 kCommand);
    return EXIT_FAILURE;
  }
  LockedPlaces places = Places();
  pipkin::JournalTextReport report;
  {
    std::unique_ptr<pipkin::FamilyStore> store;
    // Root reads the account's home with the account's rights, so that a
    // link it put there reaches nothing of root's; a locked account's
    // files are root's, and its journal root's alone.
    std::optional<AsAccount> as_account;
    if (places.IsLocked(account->name)) {
      store = std::make_unique<pipkin::LockedPlaceStore>(
          places, account->name, DefaultsDirectory(),
          geteuid() == 0 ? pipkin::LockedPlaceStore::Journal::kServices
                         : pipkin::LockedPlaceStore::Journal::kReadableCopy);
    } else {
      // An account reporting on itself already has no more than its own rights and could not
      // switch anyway. The optional keeps the switch in force beyond this block, until the report
      // has been made.
      if (geteuid() == 0 && account->uid != 0) {
        as_account.emplace(*account);
        if (!as_account->held()) {
          std::fprintf(stderr, "%s: cannot take %s's rights\n", kCommand,
                       account->name.c_str());
          return EXIT_FAILURE;
        }
      }
      store = std::make_unique<pipkin::LocalFamilyStore>(pipkin::AppDirectory(
          DefaultsDirectory(),
          pipkin::OwnFamilyFiles::InHome(HomeOf(*account)).family_directory));
    }
    std::string journal =
        store->PathForMapping(pipkin::FamilyFile::kActivityJournal);
    // lstat looks at the name itself, so a link that leads nowhere still counts as present. Only
    // ENOENT means there is no journal yet; other errors go on to ReportFamilyActivityAsText.
    if (struct stat info;
        lstat(journal.c_str(), &info) != 0 && errno == ENOENT) {
      std::fprintf(stderr, "%s: %s has no activity journal yet (%s)\n",
                   kCommand, account->name.c_str(), journal.c_str());
      return EXIT_FAILURE;
    }
    pipkin::SystemClock clock;
    report = pipkin::ReportFamilyActivityAsText(
        *store, days, clock.UnixMilliseconds() / 1000);
  }
  if (!report.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", kCommand, report.error.c_str());
    return EXIT_FAILURE;
  }
  std::fwrite(report.text.data(), 1, report.text.size(), stdout);
  // Output is buffered, so a full disk may show only at the flush; without this check the command
  // would report success for a cut text.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS
                                                          : EXIT_FAILURE;
}

// The commands, by name; each takes its account or none.
struct Subcommand {
  std::string_view name;
  enum class Takes { kAccount, kAccountOrNone } takes;
  std::function<int(const std::optional<std::string>&)> run;
};

std::function<int(const std::optional<std::string>&)> WithAccount(
    int (*run)(const LockedAccount&)) {
  return [run](const std::optional<std::string>& name) {
    // Reading *name needs a value. main refuses a kAccount command without an operand before it
    // calls run, so an entry in Subcommands that uses WithAccount has to be marked kAccount.
    std::optional<LockedAccount> account = Account(*name);
    return account ? run(*account) : EXIT_FAILURE;
  };
}

const std::vector<Subcommand>& Subcommands() {
  // Built once and kept until the program ends, so the pointer main takes to an entry stays valid.
  static const std::vector<Subcommand> kSubcommands = {
      {"lock", Subcommand::Takes::kAccount, WithAccount(Lock)},
      {"unlock", Subcommand::Takes::kAccount, WithAccount(Unlock)},
      {"status", Subcommand::Takes::kAccountOrNone, Status},
      {"password", Subcommand::Takes::kAccount, WithAccount(Password)},
  };
  return kSubcommands;
}

}  // namespace

// Mistakes are gathered in read.error and handed to AnswerCommandLine in one place. The root check
// comes after it, so help needs no rights; report leaves before both, because an account may run
// it for itself.
int main(int argc, char** argv) {
  // Its options take values, which the other commands' reading does not.
  if (argc >= 2 && std::string_view(argv[1]) == "report") {
    return Report(std::vector<std::string>(argv + 2, argv + argc));
  }
  pipkin::CommandLine read = pipkin::ReadCommandLine(argc, argv, {});
  const Subcommand* chosen = nullptr;
  if (read.error.empty() && !read.AsksHelpOrVersion()) {
    if (read.operands.empty()) {
      read.error = "no COMMAND given";
    } else {
      for (const Subcommand& subcommand : Subcommands()) {
        if (subcommand.name == read.operands[0]) chosen = &subcommand;
      }
      // Cannot wrap below zero, as operands holds at least the command here. For `lock a b` it is
      // 2 and the message names operands[2], b; for `lock` alone it is 0, and the command's
      // `takes` decides whether that will do.
      size_t accounts = read.operands.size() - 1;
      if (!chosen) {
        read.error = "no command '" + read.operands[0] + "'";
      } else if (accounts > 1) {
        read.error = "one account only, not also '" + read.operands[2] + "'";
      } else if (accounts == 0 &&
                 chosen->takes == Subcommand::Takes::kAccount) {
        read.error = read.operands[0] + " needs an account";
      }
    }
  }
  if (auto status = pipkin::AnswerCommandLine(kCommand, read, kHelp)) {
    return *status;
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "%s: run it as root\n", kCommand);
    return EXIT_FAILURE;
  }
  std::optional<std::string> account;
  if (read.operands.size() > 1) account = read.operands[1];
  return chosen->run(account);
}
