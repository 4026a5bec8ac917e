#ifndef PIPKIN_ADDRESSCONTROL_GRANTS_H_
#define PIPKIN_ADDRESSCONTROL_GRANTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pipkin {

// What a parent allowed, at the child's side, for a while: one page or one
// site that the list refuses, or surfing in blocked time. Every grant ends
// by itself; a site allowed for good is an "@@" line of the list instead.
struct Grant {
  enum class Kind { kPage, kSite, kTime };

  Kind kind = Kind::kSite;
  // The page's address without its fragment; the site's canonical host
  // (its subdomains go with it); nothing for time.
  std::string target;
  // Seconds since 1970: in force from `start` up to, not including, `end`.
  int64_t start = 0;
  int64_t end = 0;

  bool InForceAt(int64_t now) const { return start <= now && now < end; }
  bool operator==(const Grant&) const = default;
};

// A grant for the page at `address`, or for its site.
Grant PageGrant(std::string_view address, int64_t start, int64_t end);
Grant SiteGrant(std::string_view address, int64_t start, int64_t end);

// The grants as the family's grants file holds them: one a line,
// "page", "site" or "time", the target, start and end, separated by tabs.
std::string GrantsFileText(const std::vector<Grant>& grants);
// Lines that are not grants are left out: a damaged line allows nothing.
std::vector<Grant> ParseGrantsFile(std::string_view text);

// Whether a grant in force at `now` lets `address` load: a page grant the
// same address (its fragment aside), a site grant its host or a subdomain.
bool GrantsAllowAddress(const std::vector<Grant>& grants,
                        std::string_view address, int64_t now);
// Whether a site grant in force at `now` lets every address of `host`
// through, for a check that knows only the host.
bool GrantsAllowHost(const std::vector<Grant>& grants, std::string_view host,
                     int64_t now);
// The end of the last time grant in force at `now`, if any.
std::optional<int64_t> TimeGrantedUntil(const std::vector<Grant>& grants,
                                        int64_t now);
// The first end still to come after `now` (in force or not begun), for a
// timer that cuts off what a grant showed at the very second it ends.
std::optional<int64_t> NextGrantEnd(const std::vector<Grant>& grants,
                                    int64_t now);

// What the parent reads of a grant on the General tab: "Site example.org",
// "Page http://...", "Surfing time".
std::string GrantSubject(const Grant& grant);

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_GRANTS_H_
