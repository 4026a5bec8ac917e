#ifndef PIPKIN_SERVICE_SERVICE_FAMILY_STORE_H_
#define PIPKIN_SERVICE_SERVICE_FAMILY_STORE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/service_client.h"
#include "storage/app_directory.h"
#include "storage/family_store.h"
#include "storage/local_family_store.h"

namespace pipkin {

// The family's files of a locked account. They are read where the service
// keeps them (root's, readable by the account), and every save and record
// goes through the service, which checks the parental password too: its
// verifier never reaches this process. The activity journal's events go to
// the service too (ServiceJournalSink), which alone writes the journal; the
// account reads a copy of it. The note of surf log records that could not
// be written stays in the account's own directories, found from its home
// whatever XDG_DATA_HOME and XDG_CONFIG_HOME say.
class ServiceFamilyStore : public FamilyStore, public PasswordChecker {
 public:
  // `service` outlives the store; `lock` says where the files are.
  ServiceFamilyStore(ServiceClient& service, const AccountLock& lock,
                     const std::string& program_dir, const std::string& home);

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
  PasswordChecker* password_checker() override { return this; }
  std::string ListImageDirectory() const override { return image_directory_; }
  // The journal is read in a copy that the service makes, beside the
  // files it keeps: the journal itself is out of the account's reach.
  std::string RefreshForReading(FamilyFile file) const override;

  bool HasPassword() override;
  PasswordVerdict CheckPassword(std::string_view typed) override;
  bool StorePassword(std::string_view password) override;
  int SecondsToWait() override;

  const AppDirectory& app_directory() const { return kept_.app_directory(); }

  // Whether the service's table of files has the file.
  static bool KeptByService(FamilyFile file);
  // Whether the file is the account's own, written by the program itself.
  static bool WrittenHere(FamilyFile file);

 private:
  ServiceClient& service_;
  // Reads of what the service keeps, from where it keeps it.
  LocalFamilyStore kept_;
  LocalFamilyStore own_;
  std::string image_directory_;
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_SERVICE_FAMILY_STORE_H_
