#ifndef PIPKIN_TESTS_ADDRESSCONTROL_REFERENCE_BLOCK_LIST_H_
#define PIPKIN_TESTS_ADDRESSCONTROL_REFERENCE_BLOCK_LIST_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pipkin::reference {

// The block list matcher as it stood before the compiled image, kept as
// the oracle that the compiled image is compared with. It is changed only
// where the matcher's behaviour was changed on purpose, each change with
// a comment that says why.
//
// A parent's block list, compiled for fast checks. Each line is one entry:
//
// - a keyword (letters, digits, "-" and "_" only) blocks every address that
//   contains it, in any case, also once percent-escapes are decoded;
// - an address pattern `[scheme://][.]host[:port][/path][?query][#fragment]`
//   blocks the host and its subdomains ("." in front: that host only), "*"
//   standing for every host; the path is a prefix, compared in one normal
//   form, the query a set of key=value tokens, the fragment ignored;
// - a hosts-file line (`0.0.0.0 host ...`) or an adblock line (`||host^`,
//   `||host/path`) blocks those hosts;
// - "@@" in front makes any of these an exception, which wins over a block
//   entry that is no more specific than itself; an exception's query key
//   must carry an allowed value wherever the address gives it;
// - lines beginning with "#" or "!" are comments, adblock lines for parts
//   of pages (`##`), for other resources than pages or for some sites only
//   (`$image`, `$domain=...`) are left out, and a line that is none of the
//   above is searched for like a keyword.
//
// Compiling never fails; a line that makes no sense blocks at most the
// addresses that contain it.
class ReferenceBlockList {
 public:
  // Blocks nothing.
  ReferenceBlockList();
  explicit ReferenceBlockList(const std::vector<std::string>& lines);
  ReferenceBlockList(ReferenceBlockList&& other) noexcept;
  ReferenceBlockList& operator=(ReferenceBlockList&& other) noexcept;
  ~ReferenceBlockList();

  // The lines of the file at `path`, read with the program's text-file
  // rules. A missing or unreadable file gives a list that blocks nothing.
  static ReferenceBlockList FromFile(const std::string& path);

  // `address` as the web engine reports it; other spellings of the same
  // address give the same answer.
  bool IsBlocked(std::string_view address) const noexcept;

 private:
  class Compiled;
  explicit ReferenceBlockList(std::unique_ptr<const Compiled> compiled);

  std::unique_ptr<const Compiled> compiled_;
  // Set when the list could not be compiled for want of memory: a list that
  // cannot be enforced must not let everything through.
  bool block_everything_ = false;
};

// Whether `text` begins as the glob of an adblock line says, tried every
// way the wildcards can be read.
bool GlobFits(std::string_view glob, std::string_view text);

}  // namespace pipkin::reference

#endif  // PIPKIN_TESTS_ADDRESSCONTROL_REFERENCE_BLOCK_LIST_H_
