/*
 * Makes grants from addresses, turns them into lines of text and back, and answers what a list of
 * them allows at a given time. Targets are stored in the form SplitAddress gives, and addresses to
 * be checked go through it too, so that plain string comparison is enough. No state is kept
 * between calls: the caller passes the list and `now` each time.
 */
#include "addresscontrol/grants.h"

#include <charconv>

#include "addresscontrol/canonical_address.h"

namespace pipkin {
namespace {

constexpr char kPageWord[] = "page";
constexpr char kSiteWord[] = "site";
constexpr char kTimeWord[] = "time";

// The address as checked, without its fragment, which names a place in
// the same page.
std::string PageOf(std::string_view address) {
  std::string text = SplitAddress(address).text;
  size_t hash = text.find('#');
  if (hash != std::string::npos) text.resize(hash);
  return text;
}

bool HostWithin(std::string_view host, std::string_view site) {
  if (site.empty() || host.size() < site.size()) return false;
  if (host == site) return true;
  // The index cannot wrap: a host as long as the site has either been accepted above or fails
  // ends_with.
  return host.ends_with(site) && host[host.size() - site.size() - 1] == '.';
}

// The whole text must be one number. Empty text, a leading space or plus sign, trailing characters
// and a value beyond 64 bits all give none.
std::optional<int64_t> ParseSeconds(std::string_view text) {
  int64_t value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Empty fields are kept, so a time grant without a target still has its four. The views point into
// `line` and last no longer than its text.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t begin = 0;
  while (true) {
    size_t tab = line.find('\t', begin);
    // Without a further tab the count is huge, and substr cuts it to the rest of the line.
    fields.push_back(line.substr(begin, tab - begin));
    if (tab == std::string_view::npos) break;
    begin = tab + 1;
  }
  return fields;
}

std::optional<Grant> ParseLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::vector<std::string_view> fields = Fields(line);
  // A stray tab in any field makes a fifth one, and the line is refused rather than misread.
  if (fields.size() != 4) return std::nullopt;
  Grant grant;
  if (fields[0] == kPageWord) {
    grant.kind = Grant::Kind::kPage;
  } else if (fields[0] == kSiteWord) {
    grant.kind = Grant::Kind::kSite;
  } else if (fields[0] == kTimeWord) {
    grant.kind = Grant::Kind::kTime;
  } else {
    return std::nullopt;
  }
  grant.target = fields[1];
  std::optional<int64_t> start = ParseSeconds(fields[2]);
  std::optional<int64_t> end = ParseSeconds(fields[3]);
  if (!start || !end || *end <= *start) return std::nullopt;
  // A page or site grant with nothing to name would allow nothing anyway.
  if (grant.kind != Grant::Kind::kTime && grant.target.empty()) {
    return std::nullopt;
  }
  grant.start = *start;
  grant.end = *end;
  return grant;
}

const char* WordOf(Grant::Kind kind) {
  switch (kind) {
    case Grant::Kind::kPage:
      return kPageWord;
    case Grant::Kind::kSite:
      return kSiteWord;
    case Grant::Kind::kTime:
      return kTimeWord;
  }
  return kTimeWord;
}

}  // namespace

Grant PageGrant(std::string_view address, int64_t start, int64_t end) {
  return Grant{Grant::Kind::kPage, PageOf(address), start, end};
}

// Only the host is kept, so the grant holds for it whatever the scheme, port or path.
Grant SiteGrant(std::string_view address, int64_t start, int64_t end) {
  return Grant{Grant::Kind::kSite, SplitAddress(address).host, start, end};
}

// One line for each grant: kind, target, start and end, parted by tabs, such as "site",
// "example.org", "100", "400". ParseLine expects this order and strips the carriage return.
std::string GrantsFileText(const std::vector<Grant>& grants) {
  std::string text;
  for (const Grant& grant : grants) {
    text += WordOf(grant.kind);
    text += '\t';
    // Tabs and line breaks never stand in a canonical host or an address
    // as checked.
    text += grant.target;
    text += '\t' + std::to_string(grant.start) + '\t' +
            std::to_string(grant.end) + "\r\n";
  }
  return text;
}

// A line that does not parse is skipped without a word and the rest are kept. As a save writes
// only the parsed grants, such a line is gone from the file after it.
std::vector<Grant> ParseGrantsFile(std::string_view text) {
  std::vector<Grant> grants;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t newline = text.find('\n', begin);
    std::string_view line = text.substr(begin, newline - begin);
    if (std::optional<Grant> grant = ParseLine(line)) grants.push_back(*grant);
    // A last line without a line break has been parsed by now.
    if (newline == std::string_view::npos) break;
    begin = newline + 1;
  }
  return grants;
}

bool GrantsAllowAddress(const std::vector<Grant>& grants,
                        std::string_view address, int64_t now) {
  // Both forms of the address are worked out when a grant first needs them, then reused for the
  // rest of the list.
  std::optional<AddressParts> parts;
  std::optional<std::string> page;
  for (const Grant& grant : grants) {
    if (!grant.InForceAt(now)) continue;
    if (grant.kind == Grant::Kind::kSite) {
      if (!parts) parts = SplitAddress(address);
      if (parts->has_authority && HostWithin(parts->host, grant.target)) {
        return true;
      }
    } else if (grant.kind == Grant::Kind::kPage) {
      if (!page) page = PageOf(address);
      if (*page == grant.target) return true;
    }
  }
  return false;
}

// Page grants do not count here, since a host alone does not say which page is meant. A host that
// cannot be made canonical is not allowed.
bool GrantsAllowHost(const std::vector<Grant>& grants, std::string_view host,
                     int64_t now) {
  std::string canonical;
  if (!CanonicalizeHost(host, canonical)) return false;
  for (const Grant& grant : grants) {
    if (grant.kind == Grant::Kind::kSite && grant.InForceAt(now) &&
        HostWithin(canonical, grant.target)) {
      return true;
    }
  }
  return false;
}

// The latest end wins among time grants in force together: ends of 200 and 300 give 300. None
// means that no time is granted now.
std::optional<int64_t> TimeGrantedUntil(const std::vector<Grant>& grants,
                                        int64_t now) {
  std::optional<int64_t> until;
  for (const Grant& grant : grants) {
    if (grant.kind == Grant::Kind::kTime && grant.InForceAt(now) &&
        (!until || grant.end > *until)) {
      until = grant.end;
    }
  }
  return until;
}

// Takes grants of every kind, those yet to begin included. With ends at 200 and 300, a `now` of
// 200 gives 300, so a caller that asks again at each end moves forward.
std::optional<int64_t> NextGrantEnd(const std::vector<Grant>& grants,
                                    int64_t now) {
  std::optional<int64_t> next;
  for (const Grant& grant : grants) {
    if (grant.end > now && (!next || grant.end < *next)) next = grant.end;
  }
  return next;
}

std::string GrantSubject(const Grant& grant) {
  switch (grant.kind) {
    case Grant::Kind::kPage:
      return "Page " + grant.target;
    case Grant::Kind::kSite:
      return "Site " + grant.target;
    case Grant::Kind::kTime:
      break;
  }
  return "Surfing time";
}

}  // namespace pipkin
