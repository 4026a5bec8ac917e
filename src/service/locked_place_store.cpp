/*
 * Lets a locked account's files be read through the family store's interface while refusing every
 * change with a fixed answer. Reading is left to LocalFamilyStore, pointed at the account's
 * directory; the journal's path alone is replaced, by the one the constructor chose.
 */
#include "service/locked_place_store.h"

#include <utility>

namespace pipkin {
namespace {

constexpr char kServiceWrites[] = "Pipkin's service is its one writer";

}  // namespace

LockedPlaceStore::LockedPlaceStore(const LockedPlaces& places,
                                   std::string_view account,
                                   std::string program_dir, Journal journal)
    : LocalFamilyStore(AppDirectory(std::move(program_dir),
                                    places.AccountDirectory(account))),
      journal_path_(journal == Journal::kServices
                        ? places.JournalPath(account)
                        : places.ReadableJournalPath(account)) {}

std::string LockedPlaceStore::PathForMapping(FamilyFile file) const {
  return file == FamilyFile::kActivityJournal
             ? journal_path_
             : LocalFamilyStore::PathForMapping(file);
}

FamilyWrite LockedPlaceStore::Write(FamilyFile, std::string_view) {
  return {false, kServiceWrites};
}

FamilyWrite LockedPlaceStore::Append(FamilyFile, std::string_view) {
  return {false, kServiceWrites};
}

bool LockedPlaceStore::Remove(FamilyFile) { return false; }

// The empty result means that no file was set aside; the reason tells why.
std::string LockedPlaceStore::KeepDamagedFileAside(FamilyFile,
                                                   std::string& reason) {
  reason = kServiceWrites;
  return {};
}

// Only reports problems; the directories are made by LockedPlaces::Prepare.
std::vector<FamilyFileProblem> LockedPlaceStore::Prepare() {
  return Problems();
}

bool LockedPlaceStore::StorePasswordVerifier(std::string_view) { return false; }

}  // namespace pipkin
