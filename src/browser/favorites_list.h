#ifndef PIPKIN_BROWSER_FAVORITES_LIST_H_
#define PIPKIN_BROWSER_FAVORITES_LIST_H_

#include <cstddef>
#include <string>
#include <vector>

#include "storage/family_store.h"

namespace pipkin {

// The child's favorite pages, each a name with an address, in the order
// they were added. The two lists always hold the same number of entries;
// entry i of names() is the name of entry i of addresses(). The family's
// favorites file holds them as a name line followed by an address line,
// favorite after favorite.
class FavoritesList {
 public:
  // `family_files` outlives this.
  explicit FavoritesList(FamilyStore& family_files);

  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& addresses() const { return addresses_; }
  size_t size() const { return names_.size(); }
  // Where the file lies, as the child is told of it.
  std::string path() const;
  // Why the last load could not read the file; empty when it could.
  const std::string& unreadable_reason() const { return unreadable_reason_; }

  // Replaces the lists with the file's favorites. A missing file holds
  // none, and so does an unreadable one (among them one larger than
  // kFavoritesMaxBytes); a name on the file's last line pairs with an empty
  // address.
  void LoadFavorites();
  // Rewrites the whole file from the lists. False when it could not be
  // written, or when the last load could not read it (the lists lack what
  // it holds); the file then keeps its old content.
  bool SaveFavorites() const;

  // Empty and repeated entries are kept like any other.
  void Add(const std::string& name, const std::string& address);
  // Does nothing for an index past the end.
  void Remove(size_t index);

 private:
  FamilyStore& family_files_;
  std::vector<std::string> names_;
  std::vector<std::string> addresses_;
  bool unreadable_ = false;
  std::string unreadable_reason_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_FAVORITES_LIST_H_
