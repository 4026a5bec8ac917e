#include "addresscontrol/address_bounds.h"

#include <stdlib.h>

#include <memory>
#include <vector>

#include "addresscontrol/canonical_address.h"
#include "base/address_text.h"

namespace pipkin {
namespace {

// A "\" is a "/" in file: addresses.
std::string SlashesForBackslashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// "/a/./b//../c" as "/a/c": what open() would reach without links.
std::string ResolvedPath(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view()
                                           : path.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string resolved;
  for (std::string_view segment : segments) {
    resolved += '/';
    resolved += segment;
  }
  return resolved.empty() ? "/" : resolved;
}

bool IsInside(std::string_view path, std::string_view directory) {
  if (directory == "/") return true;
  return path == directory ||
         (path.size() > directory.size() && path.starts_with(directory) &&
          path[directory.size()] == '/');
}

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};

// The path with every link followed; nothing when it does not exist.
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

std::optional<std::string> LocalPathOfAddress(std::string_view address) {
  std::string text = WithoutViewSource(address);
  std::string_view rest = text;
  if (!StartsWithNoCase(rest, "file:")) return std::nullopt;
  rest.remove_prefix(5);
  // A query or fragment is no part of the file's name.
  std::string after_scheme = SlashesForBackslashes(
      std::string(rest.substr(0, rest.find_first_of("?#"))));
  std::string_view path = after_scheme;
  if (path.starts_with("//")) {
    path.remove_prefix(2);
    size_t slash = path.find('/');
    std::string host = AsciiLowered(PercentDecode(path.substr(0, slash)));
    if (!host.empty() && host != "localhost") return std::string();
    path = slash == std::string_view::npos ? std::string_view("/")
                                           : path.substr(slash);
  }
  // An escaped "\\" counts as a "/" too: no file of the program's own has
  // one in its name, and some reader on the way might take it as one.
  std::string decoded = SlashesForBackslashes(PercentDecode(path));
  if (decoded.find('\0') != std::string::npos) return std::string();
  return ResolvedPath(decoded);
}

AddressReach ReachOfAddress(std::string_view address,
                            std::string_view own_pages_directory) {
  std::optional<std::string> path = LocalPathOfAddress(address);
  if (!path) return AddressReach::kWeb;
  if (path->empty() || own_pages_directory.empty()) {
    return AddressReach::kOutOfBounds;
  }
  return IsInside(*path, ResolvedPath(own_pages_directory))
             ? AddressReach::kOwnPage
             : AddressReach::kOutOfBounds;
}

AddressReach AddressBounds::Reach(std::string_view address) const {
  AddressReach reach = ReachOfAddress(address, own_pages_);
  if (reach != AddressReach::kOwnPage) return reach;
  // A link inside the directory may point anywhere; a file that does not
  // exist shows nothing but an error page.
  std::optional<std::string> real = RealPath(*LocalPathOfAddress(address));
  if (!real) return reach;
  std::optional<std::string> real_directory = RealPath(own_pages_);
  if (!real_directory || !IsInside(*real, *real_directory)) {
    return AddressReach::kOutOfBounds;
  }
  return reach;
}

}  // namespace pipkin
