#include "browser/favorites_list.h"

#include "storage/family_directory.h"
#include "storage/text_line_file.h"

namespace pipkin {

FavoritesList::FavoritesList(const AppDirectory& app)
    : path_(app.DataPath("\\pref.txt")) {}

void FavoritesList::LoadFavorites() {
  names_.clear();
  addresses_.clear();
  TextLineFile file(path_, TextLineFile::Mode::kRead, kFavoritesMaxBytes);
  unreadable_ = file.read_status() == ReadStatus::kUnreadable;
  unreadable_reason_ = file.read_reason();
  while (!file.AtEnd()) {
    names_.push_back(file.ReadLine());
    // At the end of the file ReadLine gives the empty address.
    addresses_.push_back(file.ReadLine());
  }
  file.Close();
}

bool FavoritesList::SaveFavorites() const {
  if (unreadable_) return false;
  TextLineFile file(path_, TextLineFile::Mode::kReplace);
  for (size_t i = 0; i < names_.size(); ++i) {
    file.WriteLine(names_[i]);
    file.WriteLine(addresses_[i]);
  }
  return file.Close();
}

void FavoritesList::Add(const std::string& name, const std::string& address) {
  names_.push_back(name);
  addresses_.push_back(address);
}

void FavoritesList::Remove(size_t index) {
  if (index >= names_.size()) return;
  names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(index));
  addresses_.erase(addresses_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace pipkin
