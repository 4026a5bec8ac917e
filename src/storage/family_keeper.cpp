#include "storage/family_keeper.h"

#include <atomic>

namespace pipkin {
namespace {

// Set once at the start, before any thread saves; read from the journal's
// and the compile's threads too.
std::atomic<FamilyKeeper*> keeper{nullptr};

}  // namespace

void SetFamilyKeeper(FamilyKeeper* given) { keeper.store(given); }

FamilyKeeper* KeeperOf(const std::string& path, std::string* name) {
  FamilyKeeper* current = keeper.load();
  if (!current) return nullptr;
  const std::string& dir = current->directory();
  if (dir.empty() || path.size() <= dir.size() + 1 ||
      path.compare(0, dir.size(), dir) != 0 || path[dir.size()] != '/') {
    return nullptr;
  }
  if (name) *name = path.substr(dir.size() + 1);
  return current;
}

std::string KeptImageDirectory() {
  FamilyKeeper* current = keeper.load();
  return current ? current->image_directory() : std::string();
}

bool IsKept(const std::string& path) {
  FamilyKeeper* current = keeper.load();
  return current && (path == current->directory() || KeeperOf(path));
}

}  // namespace pipkin
