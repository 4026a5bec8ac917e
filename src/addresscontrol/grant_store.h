#ifndef PIPKIN_ADDRESSCONTROL_GRANT_STORE_H_
#define PIPKIN_ADDRESSCONTROL_GRANT_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addresscontrol/grants.h"
#include "base/saved_file_watch.h"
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
  // From now on calls `on_saved` each time the file is saved, by this run
  // or another of the same account, for a Load: a grant given or ended in
  // one is in force, or ended, in all of them at once.
  void Watch(std::function<void()> on_saved);
  // The grants as last read or saved, ended ones among them until the next
  // save.
  const std::vector<Grant>& grants() const { return grants_; }
  std::vector<Grant> InForceAt(int64_t now) const;

  // Takes the grants that ended by themselves by `now` out of grants(),
  // for whoever tells of their end. The file keeps them until its next
  // save: a later Load gives them again.
  std::vector<Grant> TakeEnded(int64_t now);

  // False when the file could not be written, or could not be read at the
  // last Load (it is never saved over then): the grant then holds for this
  // run only. Both read the file first, lest a grant another run saved
  // meanwhile be written over.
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
  std::unique_ptr<SavedFileWatch> watch_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_GRANT_STORE_H_
