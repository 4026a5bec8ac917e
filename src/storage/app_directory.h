#ifndef PIPKIN_STORAGE_APP_DIRECTORY_H_
#define PIPKIN_STORAGE_APP_DIRECTORY_H_

#include <string>
#include <string_view>

namespace pipkin {

// A file of this name beside the program makes its directory a portable
// installation: the family's files then lie beside the program too.
inline constexpr char kPortableMarker[] = "pipkin.portable";
// The family's own directory under the user's data directory, in an
// installation whose program files the user cannot write.
inline constexpr char kFamilyDirectoryName[] = "pipkin";
// Where an installation keeps the first contents of the family's files:
// under the program's directory, or under the system's configuration.
inline constexpr char kDefaultsDirectoryName[] = "defaults";
// The administrator's configuration of every installation on the machine:
// the defaults a new account starts from, and the lists that apply to
// every account (nosurf.d/).
inline constexpr char kSystemConfigDirectory[] = "/etc/pipkin";
// The parent's block list.
inline constexpr char kBlockListFile[] = "\\nosurf.txt";
// The parent's record of the child's surfing, beside the family's other
// files; SQLite keeps its "-wal" and "-shm" files beside it.
inline constexpr char kActivityJournalFile[] = "\\activity.sqlite";

// The application directory as the program's code sees it: one directory
// that holds the program's files and the family's (block list, favorites,
// surf log, schedule). In a portable installation they are one directory;
// an installed program keeps the family's files in a directory of the
// user's own, and each data path goes to the one that holds it.
class AppDirectory {
 public:
  // Portable: everything in `dir`, taken as given, without a trailing
  // separator (except for "/").
  explicit AppDirectory(std::string dir);
  // Installed: the program's files in `program_dir`, the family's in
  // `family_dir`.
  AppDirectory(std::string program_dir, std::string family_dir);

  // Portable when `program_dir` holds the marker; otherwise the family's
  // files are in `user_data_dir`/pipkin.
  static AppDirectory Locate(const std::string& program_dir,
                             const std::string& user_data_dir);
  // The directory of the running executable, from /proc/self/exe, located
  // with the user's data directory ($XDG_DATA_HOME).
  static AppDirectory OfRunningProgram();

  // The program's directory.
  const std::string& text() const { return dir_; }
  const std::string& family_directory() const { return family_dir_; }
  bool portable() const { return family_dir_ == dir_; }

  // The directory that holds what `literal` names, followed by `literal`.
  // Literals are written with "\" as the separator ("\buffer\buf1.log");
  // each becomes "/" here. The root directory gives one separator, not two.
  std::string DataPath(std::string_view literal) const;

  // True when `literal` names one of the family's files ("\log.txt",
  // "\buffer\buf3.log", "\buffer") rather than one of the program's.
  static bool IsFamilyFile(std::string_view literal);

 private:
  std::string dir_;
  std::string family_dir_;
};

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_APP_DIRECTORY_H_
