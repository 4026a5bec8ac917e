/*
 * Keeps the grants in memory in step with a file that other runs may also write. Add and EndNow
 * each load the file, change the list and save it whole, while the other methods work on the list
 * as last loaded or changed. Times are compared with the caller's `now`, and a grant whose end
 * equals `now` has ended.
 */
#include "addresscontrol/grant_store.h"

#include <algorithm>
#include <utility>

#include "storage/regular_file.h"
#include "storage/text_line_file.h"

namespace pipkin {

GrantStore::GrantStore(FamilyStore& family_files)
    : family_files_(family_files) {}

std::string GrantStore::path() const {
  return family_files_.PathForMapping(FamilyFile::kGrants);
}

void GrantStore::Load() {
  FileText read = LinesAsText(family_files_.Read(FamilyFile::kGrants));
  problem_ = read.reason;
  // Kept apart from the empty list, because only an unreadable file stops Save from writing.
  unreadable_ = read.status == ReadStatus::kUnreadable;
  grants_ = read.status == ReadStatus::kRead ? ParseGrantsFile(read.text)
                                             : std::vector<Grant>{};
}

void GrantStore::Watch(std::function<void()> on_saved) {
  watch_ = std::make_unique<SavedFileWatch>(path(), std::move(on_saved));
}

std::vector<Grant> GrantStore::TakeEnded(int64_t now) {
  std::vector<Grant> ended;
  std::erase_if(grants_, [&](const Grant& grant) {
    if (grant.end > now) return false;
    ended.push_back(grant);
    return true;
  });
  return ended;
}

std::vector<Grant> GrantStore::InForceAt(int64_t now) const {
  std::vector<Grant> in_force;
  for (const Grant& grant : grants_) {
    if (grant.InForceAt(now)) in_force.push_back(grant);
  }
  return in_force;
}

bool GrantStore::Add(const Grant& grant, int64_t now) {
  Load();
  grants_.push_back(grant);
  return Save(now);
}

bool GrantStore::EndNow(const Grant& grant, int64_t now) {
  Load();
  for (Grant& kept : grants_) {
    // A grant that has not begun ends at its own start: 200 to 300, ended at 100, becomes 200 to
    // 200, which Save then drops as empty.
    if (kept == grant && kept.end > now) kept.end = std::max(now, kept.start);
  }
  return Save(now);
}

bool GrantStore::Save(int64_t now) {
  // Done before anything can fail, so ended grants leave the memory even when the file is not
  // written.
  std::erase_if(grants_, [now](const Grant& grant) {
    return grant.end <= now || grant.end <= grant.start;
  });
  // What it holds is unknown: the parent may mend it.
  if (unreadable_) return false;
  if (!family_files_.Write(FamilyFile::kGrants, GrantsFileText(grants_))
           .written) {
    problem_ = "it cannot be written";
    return false;
  }
  problem_.clear();
  return true;
}

}  // namespace pipkin
