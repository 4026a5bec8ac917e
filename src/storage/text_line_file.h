#ifndef PIPKIN_STORAGE_TEXT_LINE_FILE_H_
#define PIPKIN_STORAGE_TEXT_LINE_FILE_H_

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "storage/regular_file.h"
#include "storage/text_encoding.h"

namespace pipkin {

// A text file of CR LF lines, opened for one use and closed by the handler
// that opened it.
//
// Replace mode writes a temporary file beside the target and renames it over
// the target at Close(), so a crash or a full disk leaves the old content
// whole. Read mode reads a missing file as empty.
class TextLineFile {
 public:
  enum class Mode { kReplace, kAppend, kRead };

  // Read mode takes a file of at most `max_bytes`; a larger one is
  // unreadable.
  TextLineFile(const std::string& path, Mode mode,
               size_t max_bytes = std::numeric_limits<size_t>::max());
  // Read mode over what a reader has read already.
  explicit TextLineFile(FileBytes read);
  TextLineFile(const TextLineFile&) = delete;
  TextLineFile& operator=(const TextLineFile&) = delete;
  // Closes the file if the caller did not; a replacement is still put in
  // place, since the caller's writes are complete by then.
  ~TextLineFile();

  // The item's bytes unchanged, then CR LF. An item may hold line ends of its
  // own.
  void WriteLine(std::string_view item);
  // The bytes unchanged, with no line end of their own.
  void WriteBytes(std::string_view bytes);

  // The text up to the next line end: CR LF, a lone CR, a lone LF, or the end
  // of the file. The line end is consumed and not returned.
  std::string ReadLine();
  bool AtEnd() const;
  // Read mode: what opening found. An unreadable file has no lines.
  ReadStatus read_status() const { return read_status_; }
  // Why it is unreadable (RegularFile::reason()); empty otherwise.
  const std::string& read_reason() const { return read_reason_; }

  // Writes out what is pending and releases the file. False when any write
  // failed or the file could not be created; the file on disk then keeps
  // its old content: a replacement is not put in place, and an append that
  // did not land whole is cut off again (unless another writer appended
  // after it meanwhile).
  bool Close();
  // Why the last write or Close failed; empty while none did.
  const std::string& write_reason() const { return write_reason_; }

 private:
  void Fail(std::string reason);
  void UndoAppend(size_t attempted);

  std::string path_;
  Mode mode_;
  bool open_ = false;
  bool failed_ = false;
  std::string write_reason_;
  // Append mode: the file's length before this append.
  uint64_t append_start_ = 0;
  ReadStatus read_status_ = ReadStatus::kRead;
  std::string read_reason_;
  int fd_ = -1;
  std::string temp_path_;
  // Append mode: the byte order of a UTF-16 file, which its new lines keep.
  Utf16Order append_order_ = Utf16Order::kNone;
  std::string pending_;
  std::string content_;
  size_t position_ = 0;
};

// Every line of the file at `path`, read as ReadLine does. A missing file
// gives no lines.
std::vector<std::string> ReadAllLines(const std::string& path);

struct FileText {
  ReadStatus status = ReadStatus::kRead;
  // Why it is unreadable; empty otherwise.
  std::string reason;
  std::string text;
};

// The file at `path` as one text: every line as ReadLine gives it, each
// followed by CR LF, the last one included. Reads the file once, for files
// too large to take line by line; of a file that grows only at its end,
// `prefix_bytes` reads what it held when it was that long. What is to be
// read must be no more than `max_bytes`: a larger file is unreadable.
FileText ReadLinesAsText(
    const std::string& path,
    size_t prefix_bytes = std::numeric_limits<size_t>::max(),
    size_t max_bytes = std::numeric_limits<size_t>::max());

// The lines of what ReadRegularFile() read, as ReadLinesAsText gives them.
FileText LinesAsText(FileBytes read);

// Takes one line; false: no more lines are wanted.
using LineTaker = std::function<bool(std::string_view)>;

// Gives `take` every line of the file at `path`, as ReadLine does, one at a
// time, until it returns false: a long file is never held whole. A file
// that could not be read to its end has given only the lines before the
// failure.
ReadStatus ForEachLine(const std::string& path, const LineTaker& take);

// How reading an open file went; `reason` says why it could not be read.
struct LinesRead {
  ReadStatus status = ReadStatus::kRead;
  std::string reason;
};

// What ForEachLine reads at a time.
constexpr size_t kLineReadBlock = size_t{1} << 20;

// The same for a file already open, read from where it stands to its end
// (a UTF-16 one is read whole, as it cannot be cut into lines unread).
LinesRead ForEachLineOf(RegularFile& file, const LineTaker& take);

// The text with every LF that follows no CR made CR LF, as a box that breaks
// lines with LF alone gives them to a file of CR LF lines.
std::string WithCrLfLineEnds(std::string_view text);

// Replaces the file at `path` with one line per item. False on failure, the
// old file then being unchanged.
bool ReplaceAllLines(const std::string& path,
                     const std::vector<std::string>& lines);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_TEXT_LINE_FILE_H_
