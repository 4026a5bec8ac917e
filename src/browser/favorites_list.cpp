/*
 * Holds the favorites in two parallel vectors and turns them into alternating name and address
 * lines and back. Both vectors are changed together, so an index stays good for both. A load
 * records whether the file was readable, and saving depends on that record.
 */
#include "browser/favorites_list.h"

#include "storage/text_line_file.h"

namespace pipkin {

FavoritesList::FavoritesList(FamilyStore& family_files)
    : family_files_(family_files) {}

std::string FavoritesList::path() const {
  return family_files_.PathForMapping(FamilyFile::kFavorites);
}

void FavoritesList::LoadFavorites() {
  names_.clear();
  addresses_.clear();
  TextLineFile file(family_files_.Read(FamilyFile::kFavorites));
  unreadable_ = file.read_status() == ReadStatus::kUnreadable;
  unreadable_reason_ = file.read_reason();
  while (!file.AtEnd()) {
    names_.push_back(file.ReadLine());
    // At the end of the file ReadLine gives the empty address.
    addresses_.push_back(file.ReadLine());
  }
}

bool FavoritesList::SaveFavorites() const {
  if (unreadable_) return false;
  std::string lines;
  for (size_t i = 0; i < names_.size(); ++i) {
    // An empty name or address still gets its own line; leaving it out would shift every later
    // pair by one line.
    lines += names_[i] + "\r\n" + addresses_[i] + "\r\n";
  }
  return family_files_.Write(FamilyFile::kFavorites, lines).written;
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
