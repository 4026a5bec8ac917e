#ifndef PIPKIN_STORAGE_SETTINGS_STORE_H_
#define PIPKIN_STORAGE_SETTINGS_STORE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/family_file.h"
#include "storage/family_store.h"

namespace pipkin {

// The key file's one group, which holds every value.
inline constexpr char kSettingsSection[] = "Pipkin 1.0";

// What the store's file is, as a reader finds it.
struct SettingsFileState {
  enum class Kind {
    kFine,
    kMissing,
    // It could not be read now (no right to, an I/O error, no regular
    // file): what it holds is unknown, and it may read fine later.
    kUnreadable,
    // It was read but is no settings file: it cannot be parsed, or is far
    // too large for one.
    kDamaged,
  };
  Kind kind = Kind::kFine;
  // Why, for the unreadable and the damaged: "it is a FIFO", GLib's words
  // on what it could not parse.
  std::string reason;
};

// Named text values kept per user across runs, in a key file: the family's
// settings file, which the family's store reads and writes. Names match
// without regard to letter case. The store keeps the file readable by its
// owner only: it holds the password verifier.
class SettingsStore {
 public:
  // The store of the current user: $XDG_CONFIG_HOME/Moravik/Pipkin.conf.
  static SettingsStore ForCurrentUser();

  // The settings file of `store`, which outlives this.
  explicit SettingsStore(FamilyStore& store);
  // The settings file at `file_path`, whose name is the settings file's,
  // with the family's other files beside it.
  explicit SettingsStore(const std::string& file_path);

  // The stored value, or `fallback` when there is none or the store cannot
  // be read. Never creates a value.
  std::string ReadSetting(std::string_view name,
                          std::string_view fallback) const;
  // The stored value in the settings file of `store`; none when there is
  // none or the file cannot be read.
  static std::optional<std::string> ReadSettingOf(const FamilyStore& store,
                                                  std::string_view name);
  bool HasSetting(std::string_view name) const;
  static bool HasSettingOf(const FamilyStore& store, std::string_view name);
  // Creates or replaces the value (whatever the letter case it was stored
  // under); what it stores reads back the same. False, the store left as it
  // was, when it could not be written, or when the store cannot hold the
  // name or the value: a name that is empty, not UTF-8, begins with "#" or
  // a blank, ends with a blank, or holds a line end, "=", "[", "]" or NUL; a
  // value that is not UTF-8, holds NUL or begins with a form feed.
  bool WriteSetting(std::string_view name, std::string_view value);

  // What the file is now. Neither an unreadable nor a damaged file gives
  // any value, nor is written over.
  SettingsFileState CheckFile() const;
  // Moves a damaged file out of the way, to "Pipkin.conf.damaged-DATE"
  // beside it (today's date; "-2", "-3" ... when that is taken), so that
  // the store starts again empty while what it held is kept. Gives the
  // new path, or empty with `reason` when it could not be moved.
  std::string KeepDamagedFileAside(std::string& reason);

  std::string file_path() const;
  FamilyStore& family_store() const { return *store_; }

 private:
  explicit SettingsStore(std::shared_ptr<FamilyStore> own_store);

  // Set when this made a store of its own.
  std::shared_ptr<FamilyStore> own_store_;
  FamilyStore* store_;
};

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_SETTINGS_STORE_H_
