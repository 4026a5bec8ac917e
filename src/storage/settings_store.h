#ifndef PIPKIN_STORAGE_SETTINGS_STORE_H_
#define PIPKIN_STORAGE_SETTINGS_STORE_H_

#include <string>
#include <string_view>

namespace pipkin {

// Named text values kept per user across runs, in a key file under the
// user's configuration directory. Names match without regard to letter case.
// The file is readable by its owner only: it holds the password verifier.
class SettingsStore {
 public:
  // The store of the current user: $XDG_CONFIG_HOME/Moravik/Pipkin.conf.
  static SettingsStore ForCurrentUser();

  explicit SettingsStore(std::string file_path);

  // The stored value, or `fallback` when there is none or the store cannot
  // be read. Never creates a value.
  std::string ReadSetting(std::string_view name,
                          std::string_view fallback) const;
  bool HasSetting(std::string_view name) const;
  // Creates or replaces the value (whatever the letter case it was stored
  // under); what it stores reads back the same. False, the store left as it
  // was, when it could not be written, or when the store cannot hold the
  // name or the value: a name that is empty, not UTF-8, begins with "#" or
  // a blank, ends with a blank, or holds a line end, "=", "[", "]" or NUL; a
  // value that is not UTF-8, holds NUL or begins with a form feed.
  bool WriteSetting(std::string_view name, std::string_view value);

  const std::string& file_path() const { return file_path_; }

 private:
  std::string file_path_;
};

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_SETTINGS_STORE_H_
