/*
 * Carries the family's files of one account between its own home and its locked system place, in
 * both directions. To lock, ReadOwnFiles gathers them into a FamilyFilesContent and StoreLocked
 * writes that out; to unlock, ReadLocked gathers and WriteOwnFiles writes back. None of these
 * calls another, so the caller sets the order and the rights of each step. On the way in the
 * settings are split into a readable part and the password's verifier, and on the way out the two
 * are merged again.
 */
#include "service/account_lock.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/glib_memory.h"
#include "service/family_files.h"
#include "storage/regular_file.h"
#include "storage/save_files.h"
#include "storage/settings_store.h"
#include "surflog/journal_store.h"

namespace pipkin {
namespace {

constexpr char kJournalName[] = "activity.sqlite";

std::string Join(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

std::string ToData(GKeyFile* file) {
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file, &length, nullptr));
  return std::string(data.get(), length);
}

// The settings split: the verifier's for the service alone, the rest for
// the account to read.
struct SplitSettings {
  std::string readable;
  std::vector<std::pair<std::string, std::string>> secret;
};

// Sorts the keys of kSettingsSection into the two halves by IsVerifierSetting; keys of other
// sections go into neither. Text that is no key file, like a section without keys, gives two empty
// halves.
SplitSettings Split(const std::string& text) {
  SplitSettings split;
  KeyFilePtr all(g_key_file_new());
  KeyFilePtr readable(g_key_file_new());
  if (!g_key_file_load_from_data(all.get(), text.data(), text.size(),
                                 G_KEY_FILE_NONE, nullptr)) {
    return split;
  }
  gchar** keys =
      g_key_file_get_keys(all.get(), kSettingsSection, nullptr, nullptr);
  for (gchar** key = keys; key && *key; ++key) {
    GCharPtr value(
        g_key_file_get_value(all.get(), kSettingsSection, *key, nullptr));
    if (!value) continue;
    if (IsVerifierSetting(*key)) {
      // The secret value is taken unescaped, because StoreLocked hands it to WriteSetting as a
      // plain string; the readable one is copied raw, so its escapes stay. A value written as a\sb
      // is "a b" in the first form and still a\sb in the second.
      GCharPtr plain(
          g_key_file_get_string(all.get(), kSettingsSection, *key, nullptr));
      if (plain) split.secret.emplace_back(*key, plain.get());
    } else {
      g_key_file_set_value(readable.get(), kSettingsSection, *key, value.get());
    }
  }
  g_strfreev(keys);
  split.readable = ToData(readable.get());
  return split;
}

}  // namespace

OwnFamilyFiles OwnFamilyFiles::InHome(const std::string& home) {
  return {home + "/.local/share/pipkin", home + "/.config/Moravik/Pipkin.conf"};
}

FamilyFilesContent ReadOwnFiles(const OwnFamilyFiles& own,
                                std::vector<std::string>& report) {
  FamilyFilesContent content;
  for (const LockedFile& file : LockedFiles()) {
    std::string path = Join(own.family_directory, file.name);
    FileBytes read = ReadRegularFile(path, file.max_bytes);
    if (read.status == ReadStatus::kRead) {
      content.files.emplace(file.name, std::move(read.bytes));
    } else if (read.status == ReadStatus::kUnreadable) {
      // Told to the caller but not fatal: the rest is still read, and StoreLocked will then look
      // for a default in this file's place.
      report.push_back("left out " + DescribeUnreadable(path, read.reason));
    }
  }
  FileBytes settings = ReadRegularFile(own.settings_path, kSettingsMaxBytes);
  if (settings.status == ReadStatus::kRead) {
    content.settings = std::move(settings.bytes);
    content.has_settings = true;
  }
  std::string journal = Join(own.family_directory, kJournalName);
  // ReadWholeJournal answers in words: empty for success, "missing" for no journal, which is no
  // news for the report, and otherwise a reason to pass on.
  if (std::string problem = ReadWholeJournal(journal, content.journal);
      problem.empty()) {
    content.has_journal = true;
  } else if (problem != "missing") {
    report.push_back("left out " + journal + ": " + problem);
  }
  return content;
}

void RemoveOwnFiles(const OwnFamilyFiles& own) {
  for (const LockedFile& file : LockedFiles()) {
    unlink(Join(own.family_directory, file.name).c_str());
  }
  unlink(own.settings_path.c_str());
  // The empty suffix is the database itself. SQLite may keep a write-ahead log beside it, as
  // activity.sqlite-wal, and that can still hold records. Results of unlink are not looked at, so
  // a file that is not there does not stop the others from going.
  for (const char* end : {"", "-wal", "-shm"}) {
    unlink((Join(own.family_directory, kJournalName) + end).c_str());
  }
}

std::string WriteOwnFiles(const OwnFamilyFiles& own,
                          const FamilyFilesContent& content) {
  GCharPtr settings_dir(g_path_get_dirname(own.settings_path.c_str()));
  // Making kLockedBufferName makes family_directory above it as well, so both folders written to
  // below exist before the first file. A directory that is already there counts as success and
  // keeps its mode.
  for (const std::string& dir : {Join(own.family_directory, kLockedBufferName),
                                 std::string(settings_dir.get())}) {
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
      return dir + ": " + std::strerror(errno);
    }
  }
  // The first failure ends the work and what was already replaced stays, so a caller that gets a
  // reason must not drop the locked copy.
  for (const auto& [name, bytes] : content.files) {
    std::string path = Join(own.family_directory, name);
    if (!ReplaceFileBytes(path, bytes, 0600)) {
      return path + " cannot be written: " + std::strerror(errno);
    }
  }
  if (content.has_settings &&
      !ReplaceFileBytes(own.settings_path, content.settings, 0600)) {
    return own.settings_path + " cannot be written: " + std::strerror(errno);
  }
  if (content.has_journal) {
    std::string journal = Join(own.family_directory, kJournalName);
    // What is left beside the file would be taken for its WAL.
    for (const char* end : {"-wal", "-shm"}) unlink((journal + end).c_str());
    if (!ReplaceFileBytes(journal, content.journal, 0600)) {
      return journal + " cannot be written: " + std::strerror(errno);
    }
  }
  return {};
}

std::string StoreLocked(const LockedPlaces& places,
                        const LockedAccount& account,
                        const FamilyFilesContent& content,
                        const std::string& defaults_dir,
                        std::vector<std::string>& report) {
  if (std::string problem = places.Prepare(account); !problem.empty()) {
    return problem;
  }
  for (const LockedFile& file : LockedFiles()) {
    std::string target = places.FilePath(account.name, file);
    // Three cases in order: the account's own file, else the default, else no write at all. The
    // default is read under the same bound, file.max_bytes, so one beyond it counts as none.
    auto own = content.files.find(file.name);
    std::string bytes;
    if (own != content.files.end()) {
      bytes = own->second;
      report.push_back("moved " + std::string(file.name) + " to " + target);
    } else if (FileBytes read = ReadRegularFile(Join(defaults_dir, file.name),
                                                file.max_bytes);
               read.status == ReadStatus::kRead) {
      bytes = std::move(read.bytes);
      report.push_back("made " + target + " from the default");
    } else {
      // What is there already stays; a file without a default is read as
      // empty, as in any installation.
      continue;
    }
    if (std::string problem = places.Write(account, file, bytes);
        !problem.empty()) {
      return problem;
    }
  }
  SplitSettings split = Split(content.settings);
  // The result is used without a test, so the table of locked files must keep an entry for
  // kLockedSettingsName.
  const LockedFile& settings = *FindLockedFile(kLockedSettingsName);
  if (std::string problem = places.Write(account, settings, split.readable);
      !problem.empty()) {
    return problem;
  }
  SettingsStore verifier(places.VerifierPath(account.name));
  for (const auto& [name, value] : split.secret) {
    if (!verifier.WriteSetting(name, value)) {
      return verifier.file_path() + " cannot be written";
    }
  }
  report.push_back(split.secret.empty()
                       ? std::string("no parental password was set")
                       : "moved the password's verifier to " +
                             verifier.file_path());
  if (content.has_journal) {
    std::string journal = places.JournalPath(account.name);
    if (std::string problem = places.PrepareJournal(account);
        !problem.empty()) {
      return problem;
    }
    if (!ReplaceFileBytes(journal, content.journal, 0600)) {
      return journal + " cannot be written: " + std::strerror(errno);
    }
    report.push_back("moved the activity journal to " + journal);
  }
  // Compiled last, when the files are in place. A failure is only reported: the account is stored
  // all the same, and the result is still empty.
  if (std::string problem = places.CompileListImage(account);
      !problem.empty()) {
    report.push_back(problem);
  }
  return {};
}

FamilyFilesContent ReadLocked(const LockedPlaces& places,
                              const LockedAccount& account) {
  FamilyFilesContent content;
  for (const LockedFile& file : LockedFiles()) {
    FileBytes read = places.Read(account.name, file);
    if (read.status == ReadStatus::kRead) {
      content.files.emplace(file.name, std::move(read.bytes));
    }
  }
  // The merge starts from the readable settings, or from an empty key file when they are missing,
  // so that the verifier can still be carried over.
  KeyFilePtr settings(g_key_file_new());
  FileBytes readable =
      places.Read(account.name, *FindLockedFile(kLockedSettingsName));
  if (readable.status == ReadStatus::kRead) {
    g_key_file_load_from_data(settings.get(), readable.bytes.data(),
                              readable.bytes.size(), G_KEY_FILE_NONE, nullptr);
  }
  FileBytes secret =
      ReadRegularFile(places.VerifierPath(account.name), kSettingsMaxBytes);
  KeyFilePtr verifier(g_key_file_new());
  if (secret.status == ReadStatus::kRead &&
      g_key_file_load_from_data(verifier.get(), secret.bytes.data(),
                                secret.bytes.size(), G_KEY_FILE_NONE,
                                nullptr)) {
    gchar** keys =
        g_key_file_get_keys(verifier.get(), kSettingsSection, nullptr, nullptr);
    for (gchar** key = keys; key && *key; ++key) {
      // Raw values go from one key file to the other, so an escaped value is not escaped twice. A
      // key held by both takes the verifier's value.
      GCharPtr value(g_key_file_get_value(verifier.get(), kSettingsSection,
                                          *key, nullptr));
      if (value) {
        g_key_file_set_value(settings.get(), kSettingsSection, *key,
                             value.get());
      }
    }
    g_strfreev(keys);
  }
  content.settings = ToData(settings.get());
  // Either half is enough, so a verifier alone still counts as settings. With neither, the text is
  // empty and WriteOwnFiles leaves the account's settings file alone.
  content.has_settings = readable.status == ReadStatus::kRead ||
                         secret.status == ReadStatus::kRead;
  // One that cannot be read whole (damaged, or of no Pipkin's) is not
  // moved.
  content.has_journal =
      ReadWholeJournal(places.JournalPath(account.name), content.journal)
          .empty();
  return content;
}

}  // namespace pipkin
