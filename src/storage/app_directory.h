#ifndef PIPKIN_STORAGE_APP_DIRECTORY_H_
#define PIPKIN_STORAGE_APP_DIRECTORY_H_

#include <string>
#include <string_view>

namespace pipkin {

// The directory that holds the program file. Every data file of the program
// lives under it, so a copy of the directory is a complete installation.
class AppDirectory {
 public:
  // `dir` is taken as given, without a trailing separator (except for "/").
  explicit AppDirectory(std::string dir);

  // The directory of the running executable, from /proc/self/exe.
  static AppDirectory OfRunningProgram();

  const std::string& text() const { return dir_; }

  // The directory followed by `literal`. Literals are written with "\" as
  // the separator ("\buffer\buf1.log"); each becomes "/" here. The root
  // directory gives one separator, not two.
  std::string DataPath(std::string_view literal) const;

 private:
  std::string dir_;
};

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_APP_DIRECTORY_H_
