#ifndef PIPKIN_ADDRESSCONTROL_GRANT_STORE_H_
#define PIPKIN_ADDRESSCONTROL_GRANT_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "addresscontrol/grants.h"
#include "storage/family_store.h"

namespace pipkin {

// The family's file of the grants a parent gave, kept so that
// a restart of the program does not end them before their time. Each
// change rewrites the file whole, without the grants that have ended.
class GrantStore {
 public:
  // `family_files` outlives this.
  explicit GrantStore(FamilyStore& family_files);

  // Reads the file afresh. One that cannot be read gives no grants: what
  // it allowed is refused again, and `problem` says why.
  void Load();
  // The grants as last read or saved, ended ones among them until the next
  // save.
  const std::vector<Grant>& grants() const { return grants_; }
  std::vector<Grant> InForceAt(int64_t now) const;

  // False when the file could not be written, or could not be read at the
  // last Load (it is never saved over then): the grant then holds for this
  // run only.
  bool Add(const Grant& grant, int64_t now);
  // Ends `grant` at `now`: what it allowed is refused from now on.
  bool EndNow(const Grant& grant, int64_t now);

  std::string path() const;
  // Why the file could not be read or written last; empty when it could.
  const std::string& problem() const { return problem_; }

 private:
  bool Save(int64_t now);

  FamilyStore& family_files_;
  std::vector<Grant> grants_;
  std::string problem_;
  bool unreadable_ = false;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_GRANT_STORE_H_
