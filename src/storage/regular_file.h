#ifndef PIPKIN_STORAGE_REGULAR_FILE_H_
#define PIPKIN_STORAGE_REGULAR_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace pipkin {

// How a read went. A missing file reads as empty; an unreadable one (no
// right to read it, an I/O error, something that is no file, one larger
// than its reader takes) reads as empty too, but whoever would save over it
// must not: the file still holds what could not be read, and a control
// that depends on it cannot know what it says.
enum class ReadStatus { kRead, kMissing, kUnreadable };

// A family or settings file, opened only when it is a regular file. A FIFO
// would hold its reader until some writer came, and a device (a link to
// /dev/zero, say) never ends: neither is waited for or read, but taken as
// unreadable, with what it is as the reason.
class RegularFile {
 public:
  // Opens `path` with `flags` (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT
  // with `create_mode`), never blocking on the open, and keeps it only when
  // what was opened is a regular file. A path that leads to nothing is
  // missing.
  static RegularFile Open(const std::string& path, int flags = 0,
                          mode_t create_mode = 0666);

  RegularFile() = default;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  ReadStatus status() const { return status_; }
  bool is_open() const { return fd_ >= 0; }
  // Why the file is unreadable, as the parent reads it after "cannot be
  // read: ": the system's words ("Permission denied") or what it is instead
  // of a file ("it is a FIFO"). Empty otherwise.
  const std::string& reason() const { return reason_; }
  int fd() const { return fd_; }
  // Its size when it was opened.
  uint64_t size() const { return size_; }

  // Appends up to `max_bytes` further bytes of the file to `out`, fewer at
  // its end. False on an I/O error: the file is then unreadable, with the
  // error as its reason.
  bool ReadUpTo(std::string& out, size_t max_bytes);

  // Gives up the descriptor to the caller, who closes it.
  int Release();
  // Closes it now; false when the close reported an error.
  bool Close();

 private:
  RegularFile(ReadStatus status, std::string reason)
      : status_(status), reason_(std::move(reason)) {}

  ReadStatus status_ = ReadStatus::kMissing;
  std::string reason_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// One read() of `fd`, taken again when a signal cut it short.
ssize_t ReadSome(int fd, char* buffer, size_t size);

// `size` bytes of `fd` from `offset` on, however many reads they take;
// false when the file has fewer or a read fails.
bool ReadFullyAt(int fd, void* into, size_t size, uint64_t offset);

// What a file is, in words, when it is no regular file: "it is a FIFO".
std::string KindReason(mode_t mode);

// The reason of a file larger than its reader takes.
std::string TooLargeReason(size_t max_bytes);

struct FileBytes {
  ReadStatus status = ReadStatus::kMissing;
  std::string reason;
  std::string bytes;
};

// The whole of the regular file at `path`. A file of more than `max_bytes`
// is unreadable, being too large (its bytes are not kept); so is one that
// gave an I/O error before its end. `headroom` leaves room after the bytes
// for the caller's own growth, as a share of their size.
FileBytes ReadRegularFile(const std::string& path,
                          size_t max_bytes = std::numeric_limits<size_t>::max(),
                          double headroom = 0);

// "/home/ann/.local/share/pipkin/pref.txt cannot be read: it is a FIFO".
std::string DescribeUnreadable(const std::string& path,
                               const std::string& reason);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_REGULAR_FILE_H_
