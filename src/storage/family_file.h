#ifndef PIPKIN_STORAGE_FAMILY_FILE_H_
#define PIPKIN_STORAGE_FAMILY_FILE_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace pipkin {

// How much of each family file its reader takes: a larger one is no file
// of the program's and is unreadable. A day file is 48 short lines; the
// favorites and the surf log are what the Favorites dialog's lists and the
// Surf Log tab can show and still answer. The block list has no bound of
// its own: it may hold millions of lines.
inline constexpr size_t kDayFileMaxBytes = 64 << 10;
inline constexpr size_t kFavoritesMaxBytes = 256 << 10;
inline constexpr size_t kSurfLogMaxBytes = 64 << 20;
// The parent's grants in force: a few lines, each ending by itself.
inline constexpr size_t kGrantsMaxBytes = 64 << 10;
// A settings file of a few values is a few hundred bytes; one larger than
// this is no settings file of the program's.
inline constexpr size_t kSettingsMaxBytes = 64 << 10;
// A few hundred losses; a note larger than this is no note of ours.
inline constexpr size_t kLostRecordsMaxBytes = 64 << 10;

// Every file the family's controls keep across runs. No caller names one
// by its path: the family's store knows where each lies.
enum class FamilyFile {
  kBlockList,  // the addresses the child may not visit
  kFavorites,  // the child's favorite pages
  kSurfLog,    // the run records
  // The weekly schedule, Monday to Sunday (DayFile).
  kDay1,
  kDay2,
  kDay3,
  kDay4,
  kDay5,
  kDay6,
  kDay7,
  kGrants,           // the parent's grants in force
  kActivityJournal,  // the parent's record of the child's surfing
  kSettings,         // the footer colour, the password's verifier, ...
  kLostRecords,      // the surf log's records that could not be written
};

// Day 1 (Monday) to 7 (Sunday).
FamilyFile DayFile(int day_number);

// Which of the family's directories holds a file.
enum class FamilyPlace {
  kFamilyDirectory,
  // "buffer" in the family's directory.
  kScheduleDirectory,
  // The user's own configuration directory, where the settings are.
  kSettingsDirectory,
};

// What the store knows of each family file.
struct FamilyFileInfo {
  FamilyFile file;
  // As the parent knows it, from its place: "log.txt", "buffer/buf3.log".
  const char* name;
  FamilyPlace place;
  size_t max_bytes;
  // The permissions a save gives the file; 0: it keeps the ones it has, and
  // a new file gets the user's usual ones.
  mode_t save_mode;
  // A save first makes the file's directory where it is missing.
  bool save_makes_directory;
  // Copied at the first start, from an earlier installation or the
  // defaults, and looked at when the parent is told what is wrong.
  bool has_default;
  // Earlier versions saved it under a plain mkstemp() suffix
  // (".nosurf.txt.XXXXXX", "Pipkin.conf.XXXXXX").
  bool saved_under_plain_suffix;
};

inline constexpr size_t kNoBound = std::numeric_limits<size_t>::max();

inline constexpr std::array<FamilyFileInfo, 14> kFamilyFiles = {{
    {FamilyFile::kBlockList, "nosurf.txt", FamilyPlace::kFamilyDirectory,
     kNoBound, 0, false, true, true},
    {FamilyFile::kFavorites, "pref.txt", FamilyPlace::kFamilyDirectory,
     kFavoritesMaxBytes, 0, false, true, true},
    {FamilyFile::kSurfLog, "log.txt", FamilyPlace::kFamilyDirectory,
     kSurfLogMaxBytes, 0, false, true, true},
    {FamilyFile::kDay1, "buffer/buf1.log", FamilyPlace::kScheduleDirectory,
     kDayFileMaxBytes, 0, false, true, true},
    {FamilyFile::kDay2, "buffer/buf2.log", FamilyPlace::kScheduleDirectory,
     kDayFileMaxBytes, 0, false, true, true},
    {FamilyFile::kDay3, "buffer/buf3.log", FamilyPlace::kScheduleDirectory,
     kDayFileMaxBytes, 0, false, true, true},
    {FamilyFile::kDay4, "buffer/buf4.log", FamilyPlace::kScheduleDirectory,
     kDayFileMaxBytes, 0, false, true, true},
    {FamilyFile::kDay5, "buffer/buf5.log", FamilyPlace::kScheduleDirectory,
     kDayFileMaxBytes, 0, false, true, true},
    {FamilyFile::kDay6, "buffer/buf6.log", FamilyPlace::kScheduleDirectory,
     kDayFileMaxBytes, 0, false, true, true},
    {FamilyFile::kDay7, "buffer/buf7.log", FamilyPlace::kScheduleDirectory,
     kDayFileMaxBytes, 0, false, true, true},
    // It holds what a parent allowed: the user's alone.
    {FamilyFile::kGrants, "grants.txt", FamilyPlace::kFamilyDirectory,
     kGrantsMaxBytes, 0600, false, false, false},
    // SQLite keeps its "-wal" and "-shm" files beside it.
    {FamilyFile::kActivityJournal, "activity.sqlite",
     FamilyPlace::kFamilyDirectory, kNoBound, 0, false, false, false},
    // It holds the password verifier: readable by its owner only.
    {FamilyFile::kSettings, "Pipkin.conf", FamilyPlace::kSettingsDirectory,
     kSettingsMaxBytes, 0600, true, false, true},
    // Kept where the log is not, so that a log that cannot be written does
    // not take the note of it along.
    {FamilyFile::kLostRecords, "surf-log-lost.txt",
     FamilyPlace::kSettingsDirectory, kLostRecordsMaxBytes, 0, true, false,
     false},
}};

const FamilyFileInfo& InfoOf(FamilyFile file);

// "buffer" of the schedule's directory, as the parent knows it.
inline constexpr char kScheduleDirectoryName[] = "buffer";

// A file or directory of the family's that the program cannot read or
// cannot write: what the controls take from it is not there, or what the
// parent saves there would be lost.
struct FamilyFileProblem {
  enum class Kind { kCannotBeRead, kCannotBeWritten };

  // As the parent knows it: "log.txt", "buffer/buf3.log", "buffer"; the
  // family's directory itself by its full path.
  std::string name;
  std::string path;
  // Why, as the system says it ("Permission denied") or as RegularFile
  // gives it ("it is a FIFO").
  std::string reason;
  Kind kind = Kind::kCannotBeWritten;
};

// "/home/ann/.local/share/pipkin/log.txt cannot be written: Permission
// denied", "/home/ann/.local/share/pipkin/pref.txt cannot be read: it is a
// FIFO".
std::string DescribeProblem(const FamilyFileProblem& problem);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_FAMILY_FILE_H_
