#ifndef PIPKIN_SERVICE_ACCOUNT_LOCK_H_
#define PIPKIN_SERVICE_ACCOUNT_LOCK_H_

#include <map>
#include <string>
#include <vector>

#include "service/locked_place.h"

namespace pipkin {

// The family's files of one account, read whole: by their names in the
// table of family files, and the settings (the footer colour and the
// password's verifier) as the text of their key file.
struct FamilyFilesContent {
  std::map<std::string, std::string, std::less<>> files;
  std::string settings;
  bool has_settings = false;
  // The activity journal, whole (see ReadWholeJournal).
  std::string journal;
  bool has_journal = false;
};

// Where an account's own installation keeps them.
struct OwnFamilyFiles {
  std::string family_directory;  // ~/.local/share/pipkin
  std::string settings_path;     // ~/.config/Moravik/Pipkin.conf
  // Of the account's home, as the system's user database gives it.
  static OwnFamilyFiles InHome(const std::string& home);
};

// What the account has of its own; a file that is missing or no regular
// file of its bound is left out. Run with the account's rights, so that
// nothing it links there reads anything else.
FamilyFilesContent ReadOwnFiles(const OwnFamilyFiles& own,
                                std::vector<std::string>& report);
// Removes them, with the account's rights; the directories stay.
void RemoveOwnFiles(const OwnFamilyFiles& own);
// Writes them back, with the account's rights, for the account alone. Empty
// or why not.
std::string WriteOwnFiles(const OwnFamilyFiles& own,
                          const FamilyFilesContent& content);

// Makes the account locked: its system place made, the files stored there
// (those it lacks from `defaults_dir`, as a first start makes them), the
// verifier apart from the rest of the settings, and the list's image
// compiled. Empty or why not; `report` says what was done.
std::string StoreLocked(const LockedPlaces& places,
                        const LockedAccount& account,
                        const FamilyFilesContent& content,
                        const std::string& defaults_dir,
                        std::vector<std::string>& report);
// What the system place holds, the verifier back among the settings.
FamilyFilesContent ReadLocked(const LockedPlaces& places,
                              const LockedAccount& account);

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_ACCOUNT_LOCK_H_
