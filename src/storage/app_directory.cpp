/*
 * Turns the program's backslash literals into real paths. Locate or OfRunningProgram settles the
 * two directories once, by the marker file; DataPath then picks one of them by the literal's first
 * name. Both are stored without a trailing separator, which portable() and Join rely on.
 */
#include "storage/app_directory.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace pipkin {
namespace {

// The first names of the paths the family changes; everything else is the
// program's and read-only in an installation.
constexpr std::array<std::string_view, 6> kFamilyNames = {
    "nosurf.txt", "pref.txt",        "log.txt",
    "buffer",     "activity.sqlite", "grants.txt"};

std::string WithoutTrailingSeparators(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// `tail` brings its own separator: "/" and "/log.txt" give "/log.txt", "/a" and "/log.txt" give
// "/a/log.txt".
std::string Join(const std::string& dir, std::string_view tail) {
  if (dir == "/" && !tail.empty() && tail.front() == '/') {
    return std::string(tail);
  }
  return dir + std::string(tail);
}

}  // namespace

AppDirectory::AppDirectory(std::string dir)
    : dir_(WithoutTrailingSeparators(std::move(dir))), family_dir_(dir_) {}

AppDirectory::AppDirectory(std::string program_dir, std::string family_dir)
    : dir_(WithoutTrailingSeparators(std::move(program_dir))),
      family_dir_(WithoutTrailingSeparators(std::move(family_dir))) {}

AppDirectory AppDirectory::Locate(const std::string& program_dir,
                                  const std::string& user_data_dir) {
  AppDirectory portable(program_dir);
  std::string marker = Join(portable.dir_, std::string("/") + kPortableMarker);
  if (access(marker.c_str(), F_OK) == 0) return portable;
  return AppDirectory(program_dir,
                      Join(WithoutTrailingSeparators(user_data_dir),
                           std::string("/") + kFamilyDirectoryName));
}

AppDirectory AppDirectory::OfRunningProgram() {
  std::string program_dir = ".";
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the length. If it fails, the
  // program's directory stays ".".
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) {
    std::string exe(buffer, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
      program_dir = slash == 0 ? "/" : exe.substr(0, slash);
    }
  }
  return Locate(program_dir, g_get_user_data_dir());
}

bool AppDirectory::IsFamilyFile(std::string_view literal) {
  if (literal.empty() || (literal.front() != '\\' && literal.front() != '/')) {
    return false;
  }
  literal.remove_prefix(1);
  // Only the whole first name counts: "\buffer\buf3.log" gives "buffer" and matches,
  // "\log.txt.old" does not. Without a leading separator the answer is false.
  std::string_view first = literal.substr(0, literal.find_first_of("\\/"));
  return std::find(kFamilyNames.begin(), kFamilyNames.end(), first) !=
         kFamilyNames.end();
}

std::string AppDirectory::DataPath(std::string_view literal) const {
  std::string tail(literal);
  std::replace(tail.begin(), tail.end(), '\\', '/');
  return Join(IsFamilyFile(literal) ? family_dir_ : dir_, tail);
}

}  // namespace pipkin
