#ifndef PIPKIN_TESTS_SUPPORT_TEMP_DIR_H_
#define PIPKIN_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>

namespace pipkin::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when this goes away.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::string Path(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// A copy of the installed data files in `dir`, as a complete application
// directory for one test.
void LayOutAppDirectory(const std::filesystem::path& dir);

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_TEMP_DIR_H_
