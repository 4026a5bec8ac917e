#ifndef PIPKIN_ADDRESSCONTROL_SYSTEM_LISTS_H_
#define PIPKIN_ADDRESSCONTROL_SYSTEM_LISTS_H_

#include <string>
#include <vector>

namespace pipkin {

// The block lists that apply to every account beside its own: the files
// "*.txt" of the administrator's /etc/pipkin/nosurf.d/, which a school or
// a site package ships. Their lines join the account's own list, in the
// order of the files' names, as if they stood at its end: the parent's
// exceptions lift them as they lift the parent's own entries (the parent
// can switch the whole check off anyway), while their own exceptions
// ("@@" lines) are left out, as they could lift the parent's entries. The
// Addresses tab shows and saves the account's own lines alone.
struct SystemLists {
  std::vector<std::string> paths;
  // Why they cannot be read: the directory, or one of its lists, is there
  // but cannot be read, so what they block cannot be known and everything
  // is. The words that follow "cannot be read: " of the account's list.
  std::string problem;
  // Tells one set of them from another: the names and states of the
  // files, so that a compiled image of the account's list with other
  // system lists is never taken for this one. Empty when there are none.
  std::string fingerprint;

  bool empty() const { return paths.empty() && problem.empty(); }
};

// /etc/pipkin/nosurf.d
std::string SystemListsDirectory();

// The lists of `directory` as they stand now; none where it is missing.
// Looked at when a program or page process starts: a change there takes
// effect at the next start.
SystemLists FindSystemLists(const std::string& directory);
inline SystemLists FindSystemLists() {
  return FindSystemLists(SystemListsDirectory());
}

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_SYSTEM_LISTS_H_
