#ifndef PIPKIN_SURFLOG_JOURNAL_EVENTS_H_
#define PIPKIN_SURFLOG_JOURNAL_EVENTS_H_

#include <cstdint>
#include <string>
#include <variant>

namespace pipkin {

// What the activity journal keeps, as the browser tells it. The numbers
// are stored in the journal's file: never change one, only add.

// Why a visit ended.
enum class VisitEnd {
  kReplaced = 1,   // another page, or the engine's own, took its place
  kHidden = 2,     // the time control hid the page
  kRunEnded = 3,   // the browser closed
  kRecovered = 4,  // the run ended without closing: at its last event
};

// Why a navigation or a request was refused.
enum class RefusalReason {
  kBlockList = 1,    // a line of the block list
  kDisk = 2,         // a file of the computer, outside the program's pages
  kTypedScheme = 3,  // an address box text of a refused scheme (javascript:)
  kBlockedTime = 4,  // a half-hour the time control blocks
};

enum class RefusalKind {
  kNavigation = 1,  // a page, or a frame of one
  kRequest = 2,     // an image, a script, a fetch... of a page
};

enum class ParentalAction {
  kAddressControlStopped = 1,
  kAddressControlRestarted = 2,
  kTimeControlStopped = 3,
  kTimeControlRestarted = 4,
  kWrongPassword = 5,
  // Asked at the child's side, over a refusal or on the break panel: the
  // parent granted something, or gave up at the password or the choice.
  kAskGranted = 6,
  kAskNotGranted = 7,
  kGrantGiven = 8,
  kGrantEnded = 9,      // by itself, at its end
  kGrantEndedNow = 10,  // by the parent's "End now"
};

// What an ask was for, or a grant allows.
enum class GrantScope {
  kNone = 0,  // an action of no ask nor grant
  kPage = 1,
  kSite = 2,
  kTime = 3,
};

// Times are seconds since 1970 (UTC), taken on the user-interface thread
// when the thing happened. A visit is named by a token the browser's side
// hands out, since its row does not exist until the writer has made it.
namespace journal_event {

struct RunStarted {
  int64_t time = 0;
};
struct RunEnded {
  int64_t time = 0;
  int64_t unstored_events = 0;
};
// The browser is still there; an open run that never ends is closed at
// its last one of these.
struct StillRunning {
  int64_t time = 0;
  uint64_t visit = 0;  // 0: no page shown
  int64_t visit_unstored_events = 0;
  int64_t run_unstored_events = 0;
};
struct VisitBegun {
  int64_t time = 0;
  uint64_t visit = 0;
  std::string address;
  // Committed while the parent had the address control off.
  bool unchecked = false;
};
struct VisitTitled {
  uint64_t visit = 0;
  std::string title;
};
struct VisitEnded {
  int64_t time = 0;
  uint64_t visit = 0;
  VisitEnd reason = VisitEnd::kReplaced;
  std::string title;  // the last one; empty: the one stored stays
  int64_t unstored_events = 0;
};
struct NavigationRefused {
  int64_t time = 0;
  uint64_t visit = 0;  // the page shown then; 0: none
  std::string address;
  RefusalReason reason = RefusalReason::kBlockList;
};
// Requests of one page to one host, refused by the block list; the
// address is one of them, from which the list line is found.
struct RequestsRefused {
  int64_t time = 0;
  uint64_t visit = 0;
  std::string host;
  std::string address;
  int64_t count = 0;
};
struct ParentalActionTaken {
  int64_t time = 0;
  ParentalAction action = ParentalAction::kWrongPassword;
  // Of an ask: the refused page's address, or time. Of a grant: what it
  // allows (a page's address, a site's host; nothing for time) from
  // `grant_start` up to `grant_end`, 0 for good: an "@@" line of the list.
  GrantScope subject = GrantScope::kNone;
  std::string target{};  // {}: left out by actions of no ask
  int64_t grant_start = 0;
  int64_t grant_end = 0;
};

}  // namespace journal_event

using JournalEvent =
    std::variant<journal_event::RunStarted, journal_event::RunEnded,
                 journal_event::StillRunning, journal_event::VisitBegun,
                 journal_event::VisitTitled, journal_event::VisitEnded,
                 journal_event::NavigationRefused,
                 journal_event::RequestsRefused,
                 journal_event::ParentalActionTaken>;

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_JOURNAL_EVENTS_H_
