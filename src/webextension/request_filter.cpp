/*
 * Judges each request by two verdicts, one on the address asked for and one on the page asking,
 * and lets it through only if neither is blocked. Both verdicts put their questions to the block
 * list under one mutex and to the grants under another, and the two are not held together. A
 * policy replaces the switch, the grants and the list between requests.
 */
#include "webextension/request_filter.h"

#include <glib.h>

#include <utility>

namespace pipkin {

RequestFilter::RequestFilter(std::string block_list_file,
                             std::string own_pages_directory,
                             bool address_control_stopped,
                             std::string compiled_list_directory)
    : bounds_(std::move(own_pages_directory)),
      stopped_(address_control_stopped),
      block_list_(std::move(block_list_file),
                  std::move(compiled_list_directory),
                  BlockListFile::Role::kReader) {}

void RequestFilter::set_address_control_stopped(bool stopped) {
  stopped_ = stopped;
}

void RequestFilter::set_grants(std::vector<Grant> grants) {
  std::lock_guard lock(grants_mutex_);
  grants_ = std::move(grants);
}

bool RequestFilter::Granted(std::string_view address) {
  int64_t now =
      now_seconds_ ? now_seconds_() : g_get_real_time() / G_USEC_PER_SEC;
  std::lock_guard lock(grants_mutex_);
  return GrantsAllowAddress(grants_, address, now);
}

uint64_t RequestFilter::FollowPolicy(const FilterPolicy& policy) {
  // Versions start at 1 and the filter at 0, so the first policy is taken. At version 3, a copy
  // numbered 2 or 3 changes nothing and 3 is returned.
  if (policy.version <= policy_version_) return policy_version_;
  policy_version_ = policy.version;
  set_address_control_stopped(policy.address_control_stopped);
  set_grants(ParseGrantsFile(policy.grants_text));
  // A policy without a list leaves the one already followed in force.
  if (policy.list) FollowList(*policy.list);
  return policy_version_;
}

void RequestFilter::Prepare() {
  std::lock_guard lock(mutex_);
  block_list_.Prepare();
}

bool RequestFilter::Allows(std::string_view address,
                           std::string_view page_address) {
  // Read once, so that both verdicts see the same switch.
  bool stopped = stopped_;
  auto granted = [this](std::string_view granted) { return Granted(granted); };
  // The lock is taken inside the question, so a verdict reached without asking the list does not
  // wait for it.
  ListQuestions of_address{[this](std::string_view listed) {
                             std::lock_guard lock(mutex_);
                             return block_list_.IsBlocked(listed);
                           },
                           granted};
  if (AddressVerdict(address, bounds_.Reach(address), stopped, of_address) ==
      AddressCheck::kBlocked) {
    return false;
  }
  // No page: the engine's own request, or the program's home page at the
  // start of a process.
  if (page_address.empty()) return true;
  ListQuestions of_page{[this](std::string_view page) {
                          std::lock_guard lock(mutex_);
                          return PageIsBlocked(page);
                        },
                        granted};
  return AddressVerdict(page_address, bounds_.Reach(page_address), stopped,
                        of_page) != AddressCheck::kBlocked;
}

// The caller holds mutex_, which guards the kept verdict too. Only the list's answer is kept, so a
// changed grant or switch needs no reset here.
bool RequestFilter::PageIsBlocked(std::string_view page_address) {
  uint64_t generation = block_list_.Generation();
  if (!page_verdict_ || page_verdict_->address != page_address ||
      page_verdict_->list_generation != generation) {
    page_verdict_ = PageVerdict{std::string(page_address), generation,
                                block_list_.IsBlocked(page_address)};
  }
  return page_verdict_->blocked;
}

}  // namespace pipkin
