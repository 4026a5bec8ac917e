#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pipkin::testing {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "pipkin-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

namespace {

// A test may have taken the rights of a directory inside away.
void GiveOwnerRights(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add |
                                   std::filesystem::perm_options::nofollow,
                               ignored);
  if (!std::filesystem::is_directory(
          std::filesystem::symlink_status(path, ignored))) {
    return;
  }
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      GiveOwnerRights(entry.path());
    }
  }
}

}  // namespace

TempDir::~TempDir() {
  std::error_code ignored;
  GiveOwnerRights(path_);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void LayOutAppDirectory(const std::filesystem::path& dir) {
  std::filesystem::copy(PIPKIN_SOURCE_DATA_DIR, dir,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
}

}  // namespace pipkin::testing
