#include "webextension/request_filter.h"

#include <glib.h>

#include <memory>
#include <utility>

#include "addresscontrol/canonical_address.h"

namespace pipkin {
namespace {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// The path a file: address opens, with "." and ".." resolved as the file
// system would read them once escapes are decoded; empty when the address
// names no local file.
std::string LocalPath(std::string_view address) {
  std::string uri(address.substr(0, address.find_first_of("?#")));
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (!path) return {};
  GCharPtr canonical(g_canonicalize_filename(path.get(), "/"));
  return canonical.get();
}

}  // namespace

RequestFilter::RequestFilter(std::string block_list_file,
                             std::string own_pages_directory,
                             bool address_control_stopped)
    : block_list_(std::move(block_list_file)),
      stopped_(address_control_stopped) {
  if (!own_pages_directory.empty()) {
    GCharPtr canonical(
        g_canonicalize_filename(own_pages_directory.c_str(), "/"));
    own_pages_prefix_ = canonical.get();
    if (own_pages_prefix_.back() != '/') own_pages_prefix_ += '/';
  }
}

void RequestFilter::set_address_control_stopped(bool stopped) {
  std::lock_guard lock(mutex_);
  stopped_ = stopped;
}

void RequestFilter::Prepare() {
  std::lock_guard lock(mutex_);
  block_list_.IsBlocked("");
}

RequestFilter::Kind RequestFilter::KindOf(std::string_view address) const {
  if (!StartsWithNoCase(address, "file:")) return Kind::kWeb;
  std::string path = LocalPath(address);
  if (!own_pages_prefix_.empty() &&
      path.compare(0, own_pages_prefix_.size(), own_pages_prefix_) == 0) {
    return Kind::kOwnPage;
  }
  return Kind::kOtherFile;
}

bool RequestFilter::IsBlocked(std::string_view address) {
  switch (KindOf(address)) {
    case Kind::kOwnPage:
      return false;
    case Kind::kOtherFile:
      return true;
    case Kind::kWeb:
      return !stopped_ && block_list_.IsBlocked(address);
  }
  return true;
}

bool RequestFilter::Allows(std::string_view address,
                           std::string_view page_address) {
  std::lock_guard lock(mutex_);
  if (IsBlocked(address)) return false;
  return page_address.empty() || !IsBlocked(page_address);
}

}  // namespace pipkin
