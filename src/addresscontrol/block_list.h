#ifndef PIPKIN_ADDRESSCONTROL_BLOCK_LIST_H_
#define PIPKIN_ADDRESSCONTROL_BLOCK_LIST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "addresscontrol/compile_budget.h"
#include "addresscontrol/system_lists.h"

namespace pipkin {

namespace blocklist {
class CompiledList;
}
class ListDelta;

enum class CompileStatus {
  kDone,
  kListUnreadable,
  kOverBudget,
  kOutOfMemory,
  kWriteFailed,
};

// Compiles the list file at `list_path` (read with the program's text-file
// rules; a missing file is an empty list) and writes its compiled image to
// `out_fd`, an empty regular file open for writing. A list whose compile
// would take more memory than `budget` gives it is refused early:
// kOverBudget. kListUnreadable, kOverBudget, kOutOfMemory: nothing usable
// was written; the caller must block everything. `problem`, when given,
// gets why for the first two, as words that follow "cannot be read: " or
// "cannot be used: ". The lines of `system` join the list's own at its end
// (see SystemLists); a list of theirs that cannot be read makes the whole
// kListUnreadable.
CompileStatus WriteCompiledBlockList(
    const std::string& list_path, int out_fd,
    const CompileBudget& budget = CompileBudget::ForThisMachine(),
    std::string* problem = nullptr, const SystemLists& system = {});

// Gives every line of the list file at `path`, then those of `system`, to
// `take`, as a compile reads them; false when either cannot be read.
bool ReadEveryListLine(const std::string& path, const SystemLists& system,
                       const std::function<void(std::string_view)>& take);
// The lines of `system` alone, as ReadEveryListLine gives them.
bool ReadSystemListLines(const SystemLists& system,
                         const std::function<void(std::string_view)>& take);

// The format version of compiled images; part of the cache file's name.
uint32_t CompiledBlockListFormat();

// How the lines of a list file were read, so that a parent can see what the
// list means: a pasted document that came out as keywords shows at once.
struct BlockListSummary {
  struct Kind {
    size_t count = 0;
    std::vector<std::string> first;  // the first lines of the kind
  };
  Kind hosts;       // a host and its subdomains, in any of the list dialects
  Kind patterns;    // a scheme, port, path, query, leading "." or "*"
  Kind exceptions;  // "@@" lines of any of those kinds or keywords
  Kind keywords;    // found anywhere in an address
  Kind left_out;    // comments, and adblock lines that are not about pages
  size_t empty_lines = 0;
};

// The summary of the list file at `path`, read as FromFile reads it, with
// up to `examples` lines of each kind; nullopt when the file cannot be read.
std::optional<BlockListSummary> SummarizeBlockList(const std::string& path,
                                                   size_t examples);

// A parent's block list, compiled for fast checks. Each line is one entry:
//
// - a keyword (letters, digits, "-" and "_" only) blocks every address that
//   contains it, in any case, also once percent-escapes are decoded;
// - an address pattern `[scheme://][.]host[:port][/path][?query][#fragment]`
//   blocks the host and its subdomains ("." in front: that host only), "*"
//   standing for every host; the path is a prefix, compared in one normal
//   form, the query a set of key=value tokens, the fragment ignored;
// - a hosts-file line (`0.0.0.0 host ...`, `::1 host ...`) or an adblock
//   line (`||host^`, `||host/path`) blocks those hosts; after an adblock
//   line's host, "*" is any run of characters, "^" a separator or the
//   end, a final "|" the end (`||host^*/ads/`), and a line that cannot be
//   read so is left out;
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
class BlockList {
 public:
  // Blocks nothing.
  BlockList();
  explicit BlockList(const std::vector<std::string>& lines);
  BlockList(BlockList&& other) noexcept;
  BlockList& operator=(BlockList&& other) noexcept;
  ~BlockList();

  // The lines of the file at `path`, read with the program's text-file
  // rules. A missing file gives a list that blocks nothing; one that cannot
  // be read, or is past its compile's budget, a list that blocks
  // everything.
  static BlockList FromFile(
      const std::string& path,
      const CompileBudget& budget = CompileBudget::ForThisMachine(),
      const SystemLists& system = {});

  // A list that answers from the compiled image `bytes`, which `owner` keeps
  // alive and unchanged (a read-only mapping). nullopt for a truncated,
  // foreign or other-version image, or one whose header or block sums are
  // damaged; the rest of a large image is checked a block at a time as
  // checks first read it (a small one at once), and a check that finds a
  // damaged block blocks, as every later one does (IsDamaged). Never reads
  // outside `bytes`, whatever they hold, and no check costs more than with
  // a sound image of that size: one that finds the image unsound blocks.
  // Answers exactly as BlockList(lines) of the same list.
  static std::optional<BlockList> FromImage(std::span<const std::byte> bytes,
                                            std::shared_ptr<const void> owner);

  // The list `base` was compiled from, edited as `delta` says, answering
  // as the edited list's own compile would: the base stays shared, and
  // neither is compiled again.
  static BlockList Edited(const BlockList& base,
                          std::shared_ptr<const ListDelta> delta);
  // The list before the edit: this one when there was none.
  BlockList Base() const;

  // `address` as the web engine reports it; other spellings of the same
  // address give the same answer.
  bool IsBlocked(std::string_view address) const noexcept;

  // What IsBlocked answers from: none for a list that blocks nothing or,
  // with blocks_everything(), everything. With a delta(), the base's.
  const blocklist::CompiledList* compiled_list() const noexcept;
  bool blocks_everything() const noexcept { return block_everything_; }
  // The edit that joins compiled_list() in every answer; none for a list
  // compiled whole.
  const ListDelta* delta() const noexcept { return delta_.get(); }
  // Whether a check found that the image, checked block by block as checks
  // read it, is not as it was written. Every check then blocks, and the
  // list should be replaced.
  bool IsDamaged() const noexcept;

 private:
  class Compiled;
  explicit BlockList(std::shared_ptr<const Compiled> compiled);

  std::shared_ptr<const Compiled> compiled_;
  std::shared_ptr<const ListDelta> delta_;
  // Set when the list could not be read or compiled: a list that cannot be
  // enforced must not let everything through.
  bool block_everything_ = false;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_BLOCK_LIST_H_
