#ifndef PIPKIN_STORAGE_LOCAL_FAMILY_STORE_H_
#define PIPKIN_STORAGE_LOCAL_FAMILY_STORE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/app_directory.h"
#include "storage/family_store.h"

namespace pipkin {

// The family's files in directories of the user's own, which the program
// reads and writes itself: the family's directory that `app` locates
// (beside the program in a portable installation, else under the user's
// data directory), and the settings in `settings_directory`.
class LocalFamilyStore : public FamilyStore {
 public:
  LocalFamilyStore(AppDirectory app, std::string settings_directory);
  // The settings too in the family's directory.
  explicit LocalFamilyStore(AppDirectory app);

  // The running program's: its installation located as
  // AppDirectory::OfRunningProgram() does, the settings under
  // $XDG_CONFIG_HOME/Moravik.
  static LocalFamilyStore ForCurrentUser();

  std::string PathForMapping(FamilyFile file) const override;
  FileBytes Read(FamilyFile file) const override;
  FamilyWrite Write(FamilyFile file, std::string_view bytes) override;
  FamilyWrite Append(FamilyFile file, std::string_view records) override;
  bool Remove(FamilyFile file) override;
  std::string KeepDamagedFileAside(FamilyFile file,
                                   std::string& reason) override;
  FamilyFileState State(FamilyFile file) const override;
  std::vector<FamilyFileProblem> Prepare() override;
  std::vector<FamilyFileProblem> Problems() const override;
  std::optional<std::string> PasswordVerifier() const override;
  bool StorePasswordVerifier(std::string_view verifier) override;

  const AppDirectory& app_directory() const { return app_; }
  // The directory of `place`, without a trailing separator.
  std::string DirectoryOf(FamilyPlace place) const;

 private:
  AppDirectory app_;
  std::string settings_directory_;
};

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_LOCAL_FAMILY_STORE_H_
