/*
 * Holds the fixed table of files that may be read or replaced for a locked account, and judges
 * bytes before they are stored. FindLockedFile turns a name into a table entry, whose kind and
 * size limit then steer CheckLockedContent; a record to be appended goes through
 * CheckSurfLogRecord instead. The checks keep no state and answer with a string, empty for good
 * content.
 */
#include "service/family_files.h"

#include <glib.h>

#include <array>
#include <memory>

#include "base/glib_memory.h"
#include "storage/family_directory.h"
#include "storage/regular_file.h"
#include "storage/settings_store.h"

namespace pipkin {
namespace {

using Kind = LockedFile::Kind;
using Writer = LockedFile::Writer;

constexpr std::array<LockedFile, 11> kFiles = {{
    {kLockedListName, Kind::kText, Writer::kParent, kLockedListMaxBytes},
    {"pref.txt", Kind::kText, Writer::kChild, kFavoritesMaxBytes},
    {kLockedSurfLogName, Kind::kSurfLog, Writer::kParent, kSurfLogMaxBytes},
    {"grants.txt", Kind::kText, Writer::kParent, kGrantsMaxBytes},
    {"buffer/buf1.log", Kind::kDay, Writer::kParent, kDayFileMaxBytes},
    {"buffer/buf2.log", Kind::kDay, Writer::kParent, kDayFileMaxBytes},
    {"buffer/buf3.log", Kind::kDay, Writer::kParent, kDayFileMaxBytes},
    {"buffer/buf4.log", Kind::kDay, Writer::kParent, kDayFileMaxBytes},
    {"buffer/buf5.log", Kind::kDay, Writer::kParent, kDayFileMaxBytes},
    {"buffer/buf6.log", Kind::kDay, Writer::kParent, kDayFileMaxBytes},
    {"buffer/buf7.log", Kind::kDay, Writer::kParent, kDayFileMaxBytes},
}};

// Stands outside kFiles so that LockedFiles() leaves it out; FindLockedFile still finds it by
// name.
constexpr LockedFile kSettingsFile = {kLockedSettingsName, Kind::kSettings,
                                      Writer::kParent, kSettingsMaxBytes};
constexpr size_t kDayLines = 48;

// The program writes text as UTF-8 with CR LF line ends; NUL is no text.
std::string TextProblem(std::string_view bytes) {
  // With a length given, g_utf8_validate also fails on a NUL inside the bytes, so this one call
  // keeps both rules. Empty input passes.
  if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()),
                       nullptr)) {
    return "it is not UTF-8 text";
  }
  return {};
}

// Eats one line a turn with its CR LF, so the last line needs its line end too. A good day is 48
// times three bytes, 144 in all; an empty file counts 0 lines and is refused.
std::string DayProblem(std::string_view bytes) {
  size_t lines = 0;
  while (!bytes.empty()) {
    size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) return "a line does not end in CR LF";
    std::string_view line = bytes.substr(0, end);
    if (line != "0" && line != "1") return "a line is neither 0 nor 1";
    ++lines;
    bytes.remove_prefix(end + 2);
  }
  if (lines != kDayLines) return "a day has 48 lines";
  return {};
}

// The settings file the child reads holds no verifier: it lives apart.
std::string SettingsProblem(std::string_view bytes) {
  KeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), bytes.data(), bytes.size(),
                                 G_KEY_FILE_NONE, nullptr)) {
    return "it is no settings file";
  }
  gchar** groups = g_key_file_get_groups(file.get(), nullptr);
  std::string problem;
  // A hit does not return early: both string arrays must reach g_strfreev, as only the key file
  // frees itself.
  for (gchar** group = groups; *group; ++group) {
    gchar** keys = g_key_file_get_keys(file.get(), *group, nullptr, nullptr);
    for (gchar** key = keys; key && *key; ++key) {
      if (IsVerifierSetting(*key)) {
        problem = "the password is not kept in the settings file";
      }
    }
    g_strfreev(keys);
  }
  g_strfreev(groups);
  return problem;
}

}  // namespace

bool IsVerifierSetting(std::string_view name) {
  for (std::string_view secret : kVerifierSettings) {
    // The prefix match alone would take PasswordHint for Password; the equal size rules that out.
    // PASSWORD matches, as ASCII case is ignored.
    if (g_ascii_strncasecmp(name.data(), secret.data(), secret.size()) == 0 &&
        name.size() == secret.size()) {
      return true;
    }
  }
  return false;
}

std::span<const LockedFile> LockedFiles() { return kFiles; }

const LockedFile* FindLockedFile(std::string_view name) {
  if (name == kSettingsFile.name) return &kSettingsFile;
  for (const LockedFile& file : kFiles) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

std::string CheckLockedContent(const LockedFile& file, std::string_view bytes) {
  // Size goes first, so that no oversized input is scanned or parsed; exactly max_bytes still
  // passes.
  if (bytes.size() > file.max_bytes) return TooLargeReason(file.max_bytes);
  if (std::string problem = TextProblem(bytes); !problem.empty()) {
    return problem;
  }
  switch (file.kind) {
    case Kind::kDay:
      return DayProblem(bytes);
    case Kind::kSettings:
      return SettingsProblem(bytes);
    case Kind::kText:
    case Kind::kSurfLog:
      return {};
  }
  return {};
}

std::string CheckSurfLogRecord(std::string_view record) {
  // Unlike a text file, which may be saved empty, a record must hold something.
  if (record.empty()) return "the record is empty";
  if (record.size() > kSurfLogRecordMaxBytes) {
    return TooLargeReason(kSurfLogRecordMaxBytes);
  }
  return TextProblem(record);
}

}  // namespace pipkin
