#ifndef PIPKIN_SERVICE_LOCKED_PLACE_STORE_H_
#define PIPKIN_SERVICE_LOCKED_PLACE_STORE_H_

#include <string>
#include <string_view>
#include <vector>

#include "service/locked_place.h"
#include "storage/local_family_store.h"

namespace pipkin {

// The family's files of a locked account read where the service keeps
// them, for pipkin-admin: every save, record and removal through it is
// refused, since the service is their one writer. The journal is the
// service's own (for root) or the account's readable copy of it.
class LockedPlaceStore : public LocalFamilyStore {
 public:
  enum class Journal { kServices, kReadableCopy };

  LockedPlaceStore(const LockedPlaces& places, std::string_view account,
                   std::string program_dir, Journal journal);

  std::string PathForMapping(FamilyFile file) const override;
  FamilyWrite Write(FamilyFile file, std::string_view bytes) override;
  FamilyWrite Append(FamilyFile file, std::string_view records) override;
  bool Remove(FamilyFile file) override;
  std::string KeepDamagedFileAside(FamilyFile file,
                                   std::string& reason) override;
  std::vector<FamilyFileProblem> Prepare() override;
  bool StorePasswordVerifier(std::string_view verifier) override;

 private:
  std::string journal_path_;
};

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_LOCKED_PLACE_STORE_H_
