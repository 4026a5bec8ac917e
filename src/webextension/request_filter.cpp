#include "webextension/request_filter.h"

#include <utility>

namespace pipkin {

RequestFilter::RequestFilter(std::string block_list_file,
                             std::string own_pages_directory,
                             bool address_control_stopped,
                             std::string compiled_list_directory)
    : block_list_(std::move(block_list_file),
                  std::move(compiled_list_directory),
                  BlockListFile::Role::kReader),
      bounds_(std::move(own_pages_directory)),
      stopped_(address_control_stopped) {}

void RequestFilter::set_address_control_stopped(bool stopped) {
  std::lock_guard lock(mutex_);
  stopped_ = stopped;
  page_verdict_.reset();
}

void RequestFilter::Prepare() {
  std::lock_guard lock(mutex_);
  block_list_.Prepare();
}

bool RequestFilter::IsBlocked(std::string_view address) {
  switch (bounds_.Reach(address)) {
    case AddressReach::kOwnPage:
      return false;
    case AddressReach::kOutOfBounds:
      return true;
    case AddressReach::kWeb:
      return !stopped_ && block_list_.IsBlocked(address);
  }
  return true;
}

bool RequestFilter::Allows(std::string_view address,
                           std::string_view page_address) {
  std::lock_guard lock(mutex_);
  if (IsBlocked(address)) return false;
  return page_address.empty() || !PageIsBlocked(page_address);
}

bool RequestFilter::PageIsBlocked(std::string_view page_address) {
  uint64_t generation = block_list_.Generation();
  if (!page_verdict_ || page_verdict_->address != page_address ||
      page_verdict_->list_generation != generation) {
    page_verdict_ = PageVerdict{std::string(page_address), generation,
                                IsBlocked(page_address)};
  }
  return page_verdict_->blocked;
}

}  // namespace pipkin
