#include "storage/settings_store.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/glib_memory.h"
#include "storage/local_family_store.h"
#include "storage/regular_file.h"
#include "storage/text_encoding.h"

namespace pipkin {
namespace {

struct StrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};

// A missing file loads as empty, and so does one that `state` tells is
// unreadable or damaged. A file that an editor saved with a byte-order mark
// is read as any other.
KeyFilePtr LoadKeyFileState(const FamilyStore& store,
                            SettingsFileState& state) {
  KeyFilePtr file(g_key_file_new());
  FileBytes read = store.Read(FamilyFile::kSettings);
  state = {};
  switch (read.status) {
    case ReadStatus::kMissing:
      state.kind = SettingsFileState::Kind::kMissing;
      return file;
    case ReadStatus::kUnreadable:
      // Too large is no settings file of ours: it is damaged, the rest
      // could be read another time.
      state.kind = read.reason == TooLargeReason(kSettingsMaxBytes)
                       ? SettingsFileState::Kind::kDamaged
                       : SettingsFileState::Kind::kUnreadable;
      state.reason = read.reason;
      return file;
    case ReadStatus::kRead:
      break;
  }
  DecodeByteOrderMark(read.bytes);
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), read.bytes.data(),
                                 read.bytes.size(), G_KEY_FILE_KEEP_COMMENTS,
                                 &error)) {
    state.kind = SettingsFileState::Kind::kDamaged;
    state.reason = error ? error->message : "it cannot be parsed";
    if (error) g_error_free(error);
    // Whatever was parsed before the fault is not taken for the store.
    file.reset(g_key_file_new());
  }
  return file;
}

// `damaged` tells of a file that exists but cannot be read or parsed,
// which a write must not overwrite.
KeyFilePtr LoadKeyFile(const FamilyStore& store, bool* damaged = nullptr) {
  SettingsFileState state;
  KeyFilePtr file = LoadKeyFileState(store, state);
  if (damaged) {
    *damaged = state.kind == SettingsFileState::Kind::kUnreadable ||
               state.kind == SettingsFileState::Kind::kDamaged;
  }
  return file;
}

std::string DirectoryOf(const std::string& path) {
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

// The key as it is spelled in the file, found without regard to case.
std::optional<std::string> FindKey(GKeyFile* file, std::string_view name) {
  std::unique_ptr<char*, StrvDeleter> keys(
      g_key_file_get_keys(file, kSettingsSection, nullptr, nullptr));
  if (!keys) return std::nullopt;
  std::string wanted(name);
  for (char** key = keys.get(); *key; ++key) {
    if (g_ascii_strcasecmp(*key, wanted.c_str()) == 0) return std::string(*key);
  }
  return std::nullopt;
}

// A key file is UTF-8 text of lines; a name that breaks a line, holds the
// key-value or group syntax, or starts a comment would be read back as
// something else, and GLib's reader trims the blanks around a name.
bool IsStorableName(std::string_view name) {
  if (name.empty() || !g_utf8_validate(name.data(), name.size(), nullptr)) {
    return false;
  }
  if (name.find_first_of(std::string_view("\0\r\n=[]", 6)) !=
      std::string_view::npos) {
    return false;
  }
  return name.front() != '#' && !g_ascii_isspace(name.front()) &&
         !g_ascii_isspace(name.back());
}

// GLib escapes line ends, tabs and a leading blank, but not a leading form
// feed, which its reader then drops as space before the value.
bool IsStorableValue(std::string_view value) {
  return g_utf8_validate(value.data(), value.size(), nullptr) &&
         value.find('\0') == std::string_view::npos && !value.starts_with('\f');
}

}  // namespace

SettingsStore SettingsStore::ForCurrentUser() {
  return SettingsStore(
      std::make_shared<LocalFamilyStore>(LocalFamilyStore::ForCurrentUser()));
}

SettingsStore::SettingsStore(FamilyStore& store) : store_(&store) {}

SettingsStore::SettingsStore(std::shared_ptr<FamilyStore> own_store)
    : own_store_(std::move(own_store)), store_(own_store_.get()) {}

SettingsStore::SettingsStore(const std::string& file_path)
    : SettingsStore(std::make_shared<LocalFamilyStore>(
          AppDirectory(DirectoryOf(file_path)), DirectoryOf(file_path))) {}

std::string SettingsStore::file_path() const {
  return store_->PathForMapping(FamilyFile::kSettings);
}

std::optional<std::string> SettingsStore::ReadSettingOf(
    const FamilyStore& store, std::string_view name) {
  KeyFilePtr file = LoadKeyFile(store);
  std::optional<std::string> key = FindKey(file.get(), name);
  if (!key) return std::nullopt;
  GCharPtr value(
      g_key_file_get_string(file.get(), kSettingsSection, key->c_str(), nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

std::string SettingsStore::ReadSetting(std::string_view name,
                                       std::string_view fallback) const {
  return ReadSettingOf(*store_, name).value_or(std::string(fallback));
}

bool SettingsStore::HasSettingOf(const FamilyStore& store,
                                 std::string_view name) {
  KeyFilePtr file = LoadKeyFile(store);
  return FindKey(file.get(), name).has_value();
}

bool SettingsStore::HasSetting(std::string_view name) const {
  return HasSettingOf(*store_, name);
}

SettingsFileState SettingsStore::CheckFile() const {
  SettingsFileState state;
  LoadKeyFileState(*store_, state);
  return state;
}

std::string SettingsStore::KeepDamagedFileAside(std::string& reason) {
  return store_->KeepDamagedFileAside(FamilyFile::kSettings, reason);
}

bool SettingsStore::WriteSetting(std::string_view name,
                                 std::string_view value) {
  if (!IsStorableName(name) || !IsStorableValue(value)) return false;
  bool damaged = false;
  KeyFilePtr file = LoadKeyFile(*store_, &damaged);
  if (damaged) return false;
  std::string key = FindKey(file.get(), name).value_or(std::string(name));
  g_key_file_set_string(file.get(), kSettingsSection, key.c_str(),
                        std::string(value).c_str());
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
  return store_
      ->Write(FamilyFile::kSettings, std::string_view(data.get(), length))
      .written;
}

}  // namespace pipkin
