#ifndef PIPKIN_ADDRESSCONTROL_LIST_DELTA_H_
#define PIPKIN_ADDRESSCONTROL_LIST_DELTA_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "addresscontrol/block_list.h"
#include "addresscontrol/compiled_list_cache.h"

namespace pipkin {

// The lines by which an edited list differs from the one before it, each
// as many times as it was added or removed; their order is not kept, as it
// means nothing to a list.
struct ListEdit {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  // The edited file's own bytes (ListFileVersion::Text), when they are
  // at hand and no ListLineIndex of the list before is: the lines that
  // name a removed host are then found by searching them for the host, not
  // by reading every line.
  std::optional<std::string> edited_text;
  size_t size() const { return added.size() + removed.size(); }
};

// The edit from `before` to `after`, texts of lines ended by LF or CR LF
// (a line's end is no part of it); none when more than `most_lines` lines
// differ, or a line holds a CR of its own. The runs of lines the two share
// are passed over by comparing bytes, so that a line added to a long list
// costs about one comparison of the two texts.
std::optional<ListEdit> DiffListTexts(std::string_view before,
                                      std::string_view after,
                                      size_t most_lines);

class ListLineIndex;

// A version of the list file kept open, so that the edit from it to a
// later one can be found: a save puts a new file in its place, and this
// one stays readable as long as it is open.
class ListFileVersion {
 public:
  // The file at `path`, if it is still in `state`.
  static std::optional<ListFileVersion> Open(const std::string& path,
                                             const ListFileState& state);
  ListFileVersion(ListFileVersion&& other) noexcept;
  ListFileVersion& operator=(ListFileVersion&& other) noexcept;
  ~ListFileVersion();

  const ListFileState& state() const { return state_; }
  // Its text after the UTF-8 marks it starts with; none when it is UTF-16,
  // or is no longer the version it was.
  std::optional<std::string> Text() const;
  // A path that opens this version, wherever the file now is.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  friend std::optional<ListEdit> DiffListFiles(const ListFileVersion&,
                                               const ListFileVersion&, size_t,
                                               const ListLineIndex*, size_t);
  friend class ListLineIndex;
  ListFileVersion(int fd, ListFileState state) : fd_(fd), state_(state) {}
  int fd_ = -1;
  ListFileState state_;
};

// The edit from one version of the list file to another, its lines as the
// compile reads them; none when more than `most_lines` lines differ, or
// either is a text whose lines cannot be cut as they lie (UTF-16, lone CR
// line ends): the whole list is compiled then. The two are read side by
// side, `block` bytes at a time, into memory used again for each block;
// with `before_index`, the index of `before`, a block of `before` that its
// sum in the index says is alike is not read.
std::optional<ListEdit> DiffListFiles(
    const ListFileVersion& before, const ListFileVersion& after,
    size_t most_lines, const ListLineIndex* before_index = nullptr,
    size_t block = 256 << 10);

// Where the lines of one version of the list file are, by what they name:
// for each host that a line names, a hash of it and the stretch of the
// file the line begins in; the places of the keyword and "*" lines. So an
// edit's delta finds the lines that name what the edit removed without
// reading the others. Made on a worker once a list is in force, while it
// answers alone; about 4 bytes a line.
class ListLineIndex {
 public:
  // The index of `version`, read whole; none when `stop` was set
  // meanwhile, the text's lines cannot be cut as they lie (UTF-16, a lone
  // CR), it could not be read, or memory ran out. More than `most_others`
  // keyword and "*" lines are not kept: their places are not told then.
  // Stretches are of 2^`least_stretch_bits` bytes or more (fewer than
  // 2^20 in all).
  static std::optional<ListLineIndex> Make(
      ListFileVersion version, size_t most_others,
      const std::atomic<bool>* stop = nullptr, unsigned least_stretch_bits = 6);

  const ListFileVersion& version() const { return version_; }
  // The sums of its text's blocks of 4,096 bytes, from the file's start on
  // (a last one that is shorter has none), as DiffListFiles compares them.
  const std::vector<uint64_t>& block_sums() const { return block_sums_; }

  // Gives `take` every line of the version that names one of `hosts` or,
  // with `others`, that holds a keyword or "*" entry, as the compile reads
  // it, with some other lines of the stretches they lie in. False when the
  // file could not be read, is not the version it was, or the keyword
  // lines were too many to keep.
  bool LinesNaming(const std::unordered_set<std::string>& hosts, bool others,
                   const std::function<void(std::string_view)>& take) const;

 private:
  explicit ListLineIndex(ListFileVersion version)
      : version_(std::move(version)) {}
  // Gives `take` each line that begins from `from` on before `to`, and
  // where it begins; `look`, first, the bytes read for them (into
  // `bytes`), and where they are.
  bool LinesBeginningIn(
      uint64_t from, uint64_t to,
      const std::function<void(std::string_view line, uint64_t at)>& take,
      std::string& bytes,
      const std::function<void(std::string_view text, uint64_t at)>& look = {})
      const;

  ListFileVersion version_;
  uint64_t text_start_ = 0;  // after the UTF-8 marks
  unsigned stretch_bits_ = 6;
  // Per bucket (the hash's top 16 bits), where its entries begin in
  // entries_: each the hash's next 12 bits above the stretch's number.
  std::vector<uint32_t> bucket_starts_;
  std::vector<uint32_t> entries_;
  std::vector<uint64_t> other_lines_;  // where each begins
  std::vector<uint64_t> block_sums_;
  bool others_kept_ = true;
};

// A small list beside a compiled base list, together answering exactly as
// the one compile of the edited list would, so that a parent's edit of a
// long list is in force at once while the whole is compiled again.
//
// Added lines are joined to the base: the answer of a list is a join of
// what each of its entries says (the best rank of the blocks against the
// best rank of the exceptions, an entry naming a host outranking keywords
// and "*"), and entries of one host are read together, entries of
// different hosts apart. A removed line cannot be taken back out of such a
// join, so each host it names is answered by the delta alone: the delta
// then holds every line of the edited list that names one of those hosts,
// and the base's entries of them are not read. A removed keyword or "*"
// line does the same for all the keyword and "*" lines of the list.
class ListDelta {
 public:
  // Gives each line of the edited list, as the compile reads them (the
  // lists for every account included), to `take`; false when the list
  // could not be read.
  using EditedLines = std::function<bool(
      const std::function<void(std::string_view line)>& take)>;

  // The delta of `edit`, the lines of the edited list given by
  // `edited_lines`, which is only read when a line was removed; with the
  // edit's `edited_text`, `joined_lines` gives those that join the file's
  // own (the lists for every account), and the file's own are searched
  // where they can be. None when it would hold more than `most_lines`
  // lines (compile the whole list instead), the list could not be read, or
  // memory ran out.
  // With `base`, the index of the list before the edit, the lines of the
  // edited list that name what was removed are found as those of the list
  // before, less the removed lines, with the added ones; and
  // `joined_lines` gives the others.
  static std::optional<ListDelta> Make(const ListEdit& edit,
                                       const EditedLines& edited_lines,
                                       size_t most_lines,
                                       const EditedLines& joined_lines = {},
                                       const ListLineIndex* base = nullptr);
  // The delta that Make gave as `lines()`, `hosts()` and `others()`, made
  // again in another process.
  static std::optional<ListDelta> FromParts(std::vector<std::string> lines,
                                            std::vector<std::string> hosts,
                                            bool others);

  ListDelta(ListDelta&&) = default;
  ListDelta& operator=(ListDelta&&) = default;
  // A copy's host filter would view the hosts of the original.
  ListDelta(const ListDelta&) = delete;
  ListDelta& operator=(const ListDelta&) = delete;

  // The answer of the edited list, from `base` (the list before the edit)
  // and this.
  bool IsBlocked(const BlockList& base, std::string_view address) const;

  // Its lines, compiled on their own.
  const std::vector<std::string>& lines() const { return lines_; }
  const BlockList& list() const { return list_; }
  // Whether it answers alone for the entries of `host`.
  bool AnswersFor(std::string_view host) const {
    return host_set_.contains(host);
  }
  // The hosts whose entries the delta answers for alone.
  const std::vector<std::string>& hosts() const { return hosts_; }
  // Whether it answers alone for the keyword and "*" entries too.
  bool others() const { return others_; }

 private:
  ListDelta(std::vector<std::string> lines, std::vector<std::string> hosts,
            bool others, BlockList list);

  std::vector<std::string> lines_;
  std::vector<std::string> hosts_;
  bool others_ = false;
  std::unordered_set<std::string_view> host_set_;  // views of hosts_
  BlockList list_;
};

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_LIST_DELTA_H_
