#ifndef PIPKIN_WEBEXTENSION_REQUEST_FILTER_H_
#define PIPKIN_WEBEXTENSION_REQUEST_FILTER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addresscontrol/address_bounds.h"
#include "addresscontrol/address_verdict.h"
#include "addresscontrol/block_list_file.h"
#include "addresscontrol/grants.h"
#include "webextension/policy_message.h"

namespace pipkin {

// What a page may load, decided inside the web process for every request
// it makes: the same block list file and matcher as the check before each
// navigation, so that a listed host is reached neither by navigating to it
// nor through an image, a script or a socket of another page. A list that
// cannot be read here, or is past its compile's budget, blocks every
// address but the program's own pages.
class RequestFilter {
 public:
  // The list's compiled image is mapped from `compiled_list_directory`,
  // where the program writes it; none: it is compiled here.
  RequestFilter(std::string block_list_file, std::string own_pages_directory,
                bool address_control_stopped,
                std::string compiled_list_directory = {});

  void set_address_control_stopped(bool stopped);
  // The parent's grants in force; each is checked against the clock at
  // every request, so that it ends on time without a word from the
  // program.
  void set_grants(std::vector<Grant> grants);
  // Seconds since 1970; the system's clock unless a test sets its own.
  void set_clock(std::function<int64_t()> now_seconds) {
    now_seconds_ = std::move(now_seconds);
  }

  // The list the program put in force, followed from the next request on;
  // until the program tells of one, the filter follows the file itself.
  // From any thread.
  void FollowList(const ListAnnouncement& list) { block_list_.Follow(list); }

  // The switch, the grants and the list of `policy`, from the next request
  // on, unless the filter already follows that version or a later one: a
  // copy overtaken by a newer changes nothing. Returns the version
  // followed. From the thread that sends the requests.
  uint64_t FollowPolicy(const FilterPolicy& policy);

  // Maps the list's image, or waits for it, if it is not in force already.
  // Done on a thread of its own as the process starts, so that it is ready
  // when the first page asks for something.
  void Prepare();

  // Whether the page showing `page_address` may load `address`: neither
  // may be refused by the rule of AddressVerdict, so that a page whose own
  // address became blocked loads nothing more. What the program's own pages
  // load of their own never waits for the list.
  bool Allows(std::string_view address, std::string_view page_address);

 private:
  bool PageIsBlocked(std::string_view page_address);
  bool Granted(std::string_view address);

  AddressBounds bounds_;
  std::atomic<bool> stopped_;
  // Checks come from the page's thread, Prepare() from its own; the list
  // is theirs in turn, and may keep one waiting while it is compiled.
  std::mutex mutex_;
  BlockListFile block_list_;
  // A page makes many requests and its address changes only with the page:
  // its verdict is kept until the page, the list or the switch changes.
  struct PageVerdict {
    std::string address;
    uint64_t list_generation;
    bool blocked;
  };
  std::optional<PageVerdict> page_verdict_;
  std::mutex grants_mutex_;
  std::vector<Grant> grants_;
  std::function<int64_t()> now_seconds_;
  uint64_t policy_version_ = 0;
};

}  // namespace pipkin

#endif  // PIPKIN_WEBEXTENSION_REQUEST_FILTER_H_
