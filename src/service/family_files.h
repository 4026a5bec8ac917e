#ifndef PIPKIN_SERVICE_FAMILY_FILES_H_
#define PIPKIN_SERVICE_FAMILY_FILES_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pipkin {

// The family's files of a locked account, as the service knows them: a
// fixed table, so that no name a caller sends ever becomes a path of its
// own choosing.
struct LockedFile {
  enum class Kind {
    kText,      // UTF-8 lines: the list, the favorites, the grants
    kDay,       // 48 lines of "0" and "1"
    kSurfLog,   // UTF-8 lines, to which records are appended
    kSettings,  // the key file of the footer colour, without the verifier
  };
  enum class Writer {
    kParent,  // only in a parental session
    kChild,   // the child's own (the favorites)
  };

  // As the client names it, relative to the account's place: "nosurf.txt",
  // "buffer/buf3.log", "Pipkin.conf".
  std::string_view name;
  Kind kind;
  Writer writer;
  size_t max_bytes;
};

// The service's settings file of the account, beside the family's files.
inline constexpr char kLockedSettingsName[] = "Pipkin.conf";
// The list, whose image the service compiles after each save.
inline constexpr char kLockedListName[] = "nosurf.txt";
inline constexpr char kLockedSurfLogName[] = "log.txt";
inline constexpr char kLockedBufferName[] = "buffer";
// Settings that live in the verifier's file, which only the service reads.
inline constexpr std::string_view kVerifierSettings[] = {
    "Password", "WrongPasswords", "LastWrongPassword"};

// The system bus carries no message over 32 MiB; a list saved through it
// is somewhat less (a million lines of hosts are about 20 MiB).
inline constexpr size_t kLockedListMaxBytes = 30 << 20;
// A surf log record is one run's addresses.
inline constexpr size_t kSurfLogRecordMaxBytes = 1 << 20;

// True for the names of kVerifierSettings, in any letter case.
bool IsVerifierSetting(std::string_view name);

// The family's files but the settings file.
std::span<const LockedFile> LockedFiles();

// The entry of `name`, or none: any other name, a path among them, is no
// file of the family's.
const LockedFile* FindLockedFile(std::string_view name);

// Empty when `bytes` may be the whole of `file`, else why not, in words for
// the log and the caller.
std::string CheckLockedContent(const LockedFile& file, std::string_view bytes);

// Empty when `record` may be appended to the surf log, else why not.
std::string CheckSurfLogRecord(std::string_view record);

}  // namespace pipkin

#endif  // PIPKIN_SERVICE_FAMILY_FILES_H_
