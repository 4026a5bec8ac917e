#include "surflog/lost_records.h"

#include <algorithm>

#include "storage/text_line_file.h"

namespace pipkin {

LostRecords::LostRecords(FamilyStore& family_files)
    : family_files_(family_files) {}

std::string LostRecords::path() const {
  return family_files_.PathForMapping(FamilyFile::kLostRecords);
}

void LostRecords::Remember(const std::string& lost) {
  if (std::find(known_.begin(), known_.end(), lost) == known_.end()) {
    known_.push_back(lost);
  }
}

void LostRecords::Add(const std::string& lost) {
  Remember(lost);
  // Where it cannot be noted, the run still knows.
  family_files_.Append(FamilyFile::kLostRecords, lost + "\r\n");
}

std::vector<std::string> LostRecords::TakeForTheParent() {
  TextLineFile note(family_files_.Read(FamilyFile::kLostRecords));
  while (!note.AtEnd()) {
    std::string lost = note.ReadLine();
    if (!lost.empty()) Remember(lost);
  }
  // Only a note that was read is done with; one that is no file is left.
  if (note.read_status() == ReadStatus::kRead) {
    family_files_.Remove(FamilyFile::kLostRecords);
  }
  return known_;
}

}  // namespace pipkin
