/*
 * Splits the family's files of a locked account between two local stores and the service.
 * WrittenHere picks the way: the note of lost records is read and written through `own_`, while
 * the other files are read directly through `kept_` and saved by a call to the service.
 * CheckPassword opens the session in the shared client, and later saves and StorePassword send its
 * token. Before the activity journal is read, RefreshForReading has to bring its copy up to date.
 */
#include "service/service_family_store.h"

#include <glib.h>
#include <unistd.h>

namespace pipkin {
namespace {

using Error = ServiceAnswer::Error;

FamilyWrite WriteOf(const ServiceAnswer& answer) {
  return FamilyWrite{answer.ok(), answer.message};
}

}  // namespace

// Both stores share the program's directory and differ in the family's. With a home of
// "/home/kid", `own_` keeps the family's files in "/home/kid/.local/share/pipkin".
ServiceFamilyStore::ServiceFamilyStore(ServiceClient& service,
                                       const AccountLock& lock,
                                       const std::string& program_dir,
                                       const std::string& home)
    : service_(service),
      kept_(AppDirectory(program_dir, lock.directory), lock.directory),
      own_(AppDirectory(program_dir,
                        home + "/.local/share/" + kFamilyDirectoryName),
           home + "/.config/Moravik"),
      image_directory_(lock.cache_directory) {}

bool ServiceFamilyStore::KeptByService(FamilyFile file) {
  // A file the service does not know is refused by it rather than kept
  // where the account could change it.
  return file != FamilyFile::kActivityJournal &&
         file != FamilyFile::kLostRecords;
}

// The note of lost records alone is the program's own. The activity journal
// is neither here nor in the service's table: the service writes it from
// events alone and the account reads a copy of it beside the files the
// service keeps; a save or a removal of it is refused.
bool ServiceFamilyStore::WrittenHere(FamilyFile file) {
  return file == FamilyFile::kLostRecords;
}

// Empty means that reading can go ahead: the file needs no copy, or a fresh one was made. Read
// does not call this itself, so a reader of the journal does so first.
std::string ServiceFamilyStore::RefreshForReading(FamilyFile file) const {
  if (file != FamilyFile::kActivityJournal) return {};
  ServiceAnswer answer = service_.CopyJournal();
  return answer.ok() ? std::string() : answer.message;
}

// The journal is not WrittenHere, so its path leads to the copy beside the service's files.
std::string ServiceFamilyStore::PathForMapping(FamilyFile file) const {
  return WrittenHere(file) ? own_.PathForMapping(file)
                           : kept_.PathForMapping(file);
}

FileBytes ServiceFamilyStore::Read(FamilyFile file) const {
  return WrittenHere(file) ? own_.Read(file) : kept_.Read(file);
}

FamilyWrite ServiceFamilyStore::Write(FamilyFile file, std::string_view bytes) {
  if (WrittenHere(file)) return own_.Write(file, bytes);
  return WriteOf(service_.Write(InfoOf(file).name, bytes));
}

FamilyWrite ServiceFamilyStore::Append(FamilyFile file,
                                       std::string_view records) {
  if (WrittenHere(file)) return own_.Append(file, records);
  return WriteOf(service_.Append(InfoOf(file).name, records));
}

bool ServiceFamilyStore::Remove(FamilyFile file) {
  // What the service keeps only the administrator removes.
  return WrittenHere(file) && own_.Remove(file);
}

// For a file of the service's nothing is moved: the result is empty and `reason` says who can act.
std::string ServiceFamilyStore::KeepDamagedFileAside(FamilyFile file,
                                                     std::string& reason) {
  if (WrittenHere(file)) return own_.KeepDamagedFileAside(file, reason);
  reason = "Pipkin's service keeps it; pipkin-admin can replace it";
  return {};
}

FamilyFileState ServiceFamilyStore::State(FamilyFile file) const {
  if (WrittenHere(file)) return own_.State(file);
  FamilyFileState state = kept_.State(file);
  // The account may not write what the service keeps: that is the point.
  if (state.kind == FamilyFileState::Kind::kUnwritable) {
    // Being readable is enough here, so the unwritable state is replaced by a default one.
    // Otherwise only the kind changes, and the reason `kept_` gave stays.
    if (access(PathForMapping(file).c_str(), R_OK) == 0) return {};
    state.kind = FamilyFileState::Kind::kUnreadable;
  }
  return state;
}

// Creates the account's own directories only, with access for their owner alone; the service's
// directory is left to the service.
std::vector<FamilyFileProblem> ServiceFamilyStore::Prepare() {
  for (FamilyPlace place :
       {FamilyPlace::kFamilyDirectory, FamilyPlace::kSettingsDirectory}) {
    g_mkdir_with_parents(own_.DirectoryOf(place).c_str(), 0700);
  }
  return Problems();
}

std::vector<FamilyFileProblem> ServiceFamilyStore::Problems() const {
  std::vector<FamilyFileProblem> problems;
  for (const FamilyFileInfo& info : kFamilyFiles) {
    // Passes over files without default contents, and the journal and the note of lost records,
    // which the service's table lacks.
    if (!info.has_default || !KeptByService(info.file)) continue;
    FamilyFileState state = State(info.file);
    // Only what prevents reading is reported. State has already turned an unwritable file into a
    // good one or an unreadable one.
    if (state.kind == FamilyFileState::Kind::kUnreadable ||
        state.kind == FamilyFileState::Kind::kNotRegularFile) {
      problems.push_back({info.name, PathForMapping(info.file), state.reason,
                          FamilyFileProblem::Kind::kCannotBeRead});
    }
  }
  return problems;
}

// No value here does not mean that no password is set; HasPassword asks the service that.
std::optional<std::string> ServiceFamilyStore::PasswordVerifier() const {
  return std::nullopt;
}

// Refused: a new password goes through StorePassword, as typed text and not as a verifier.
bool ServiceFamilyStore::StorePasswordVerifier(std::string_view) {
  return false;
}

bool ServiceFamilyStore::HasPassword() { return service_.HasPassword().ok(); }

// The check is the opening of a session, so a right password has a lasting effect: the client
// keeps the token, and in_session() becomes true.
PasswordVerdict ServiceFamilyStore::CheckPassword(std::string_view typed) {
  ServiceAnswer answer = service_.OpenSession(typed);
  PasswordVerdict verdict;
  verdict.wait_seconds = answer.wait_seconds;
  verdict.reason = answer.message;
  switch (answer.error) {
    case Error::kNone:
      verdict.kind = PasswordVerdict::Kind::kRight;
      break;
    case Error::kWrongPassword:
      verdict.kind = PasswordVerdict::Kind::kWrong;
      break;
    case Error::kWait:
      verdict.kind = PasswordVerdict::Kind::kWait;
      break;
    case Error::kNoPassword:
      verdict.kind = PasswordVerdict::Kind::kNoPassword;
      break;
    // A service that cannot be reached ends here with its reason, and so is not mistaken for a
    // wrong password.
    default:
      verdict.kind = PasswordVerdict::Kind::kFailed;
      break;
  }
  return verdict;
}

// Sends the token the client holds, so CheckPassword belongs before it; without a session that
// token is empty and the service decides.
bool ServiceFamilyStore::StorePassword(std::string_view password) {
  return service_.SetPassword(password).ok();
}

int ServiceFamilyStore::SecondsToWait() { return service_.SecondsToWait(); }

}  // namespace pipkin
