/*
 * Makes a uniquely named directory for a run's files, and reads and writes whole files as raw
 * bytes, so line ends stay as they are.
 */
#include "support/scratch_files.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace pipkin::bench {

std::filesystem::path MakeScratchDirectory(const std::string& prefix) {
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  std::string pattern = (temp / (prefix + "XXXXXX")).string();
  // mkdtemp writes over the six X in place, so afterwards the pattern holds the real name.
  if (!mkdtemp(pattern.data())) {
    std::perror(pattern.c_str());
    return {};
  }
  return pattern;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace pipkin::bench
