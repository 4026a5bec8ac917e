/*
 * Opens a path only when it names a regular file, and turns a failure on the way into a status and
 * a reason in words. Open() checks the kind by path, opens, then checks the descriptor itself, as
 * the path may have changed in between. ReadRegularFile() runs the whole course: Open(), a check
 * of the size, then ReadUpTo(), which can still turn the status to unreadable. A descriptor has
 * one owner at a time, and -1 stands for none.
 */
#include "storage/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pipkin {
namespace {

// ENOTDIR counts too: when a parent in the path is a plain file, nothing can exist below it.
bool LeadsToNothing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

std::string KindReason(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return "it is a directory";
    case S_IFIFO:
      return "it is a FIFO";
    case S_IFCHR:
      return "it is a character device";
    case S_IFBLK:
      return "it is a block device";
    case S_IFSOCK:
      return "it is a socket";
    default:
      return "it is not a regular file";
  }
}

// The settings store compares a read's reason with this very text to tell a damaged file from an
// unreadable one, so both must get it from here.
std::string TooLargeReason(size_t max_bytes) {
  return "it is larger than the " + std::to_string(max_bytes) +
         " bytes such a file can hold";
}

std::string DescribeUnreadable(const std::string& path,
                               const std::string& reason) {
  return path + " cannot be read: " + reason;
}

ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool ReadFullyAt(int fd, void* into, size_t size, uint64_t offset) {
  auto* bytes = static_cast<char*>(into);
  for (size_t got = 0; got < size;) {
    ssize_t n =
        pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file; without this exit the loop would never finish. `into` may then
    // be partly filled.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

RegularFile RegularFile::Open(const std::string& path, int flags,
                              mode_t create_mode) {
  // Looked at before it is opened: opening a device can already do
  // something (a tape rewinds, a modem line waits), and none is ours.
  struct stat before;
  if (stat(path.c_str(), &before) == 0) {
    if (!S_ISREG(before.st_mode)) {
      return RegularFile(ReadStatus::kUnreadable, KindReason(before.st_mode));
    }
  } else if (!LeadsToNothing(errno) || !(flags & O_CREAT)) {
    // With O_CREAT a path that leads to nothing goes on to open(), which makes the file.
    int error = errno;
    return LeadsToNothing(error)
               ? RegularFile(ReadStatus::kMissing, {})
               : RegularFile(ReadStatus::kUnreadable, std::strerror(error));
  }
  // Whatever took its place meanwhile is looked at again once open; until
  // then O_NONBLOCK keeps a FIFO from holding the open.
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, create_mode);
  if (fd < 0) {
    int error = errno;
    if (LeadsToNothing(error)) return RegularFile(ReadStatus::kMissing, {});
    struct stat now;
    // A non-blocking open for writing gives ENXIO on a FIFO without a reader, and EISDIR on a
    // directory. The kind tells more than the system's words; `error` was kept because this stat()
    // may change errno.
    if ((error == ENXIO || error == EISDIR) && stat(path.c_str(), &now) == 0 &&
        !S_ISREG(now.st_mode)) {
      return RegularFile(ReadStatus::kUnreadable, KindReason(now.st_mode));
    }
    return RegularFile(ReadStatus::kUnreadable, std::strerror(error));
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int error = errno;
    close(fd);
    return RegularFile(ReadStatus::kUnreadable, std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return RegularFile(ReadStatus::kUnreadable, KindReason(info.st_mode));
  }
  RegularFile file(ReadStatus::kRead, {});
  file.fd_ = fd;
  file.size_ = static_cast<uint64_t>(info.st_size);
  return file;
}

// The source keeps its status and size, so after a move only is_open() tells that it holds
// nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : status_(other.status_),
      reason_(std::move(other.reason_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    Close();
    status_ = other.status_;
    reason_ = std::move(other.reason_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() { Close(); }

bool RegularFile::ReadUpTo(std::string& out, size_t max_bytes) {
  if (fd_ < 0) return false;
  char buffer[65536];
  while (max_bytes > 0) {
    // With 70000 bytes allowed, full reads take 65536 and then 4464. What was appended before an
    // error stays in `out`.
    ssize_t got = ReadSome(fd_, buffer, std::min(sizeof buffer, max_bytes));
    if (got < 0) {
      status_ = ReadStatus::kUnreadable;
      reason_ = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    out.append(buffer, static_cast<size_t>(got));
    max_bytes -= static_cast<size_t>(got);
  }
  return true;
}

int RegularFile::Release() { return std::exchange(fd_, -1); }

bool RegularFile::Close() {
  if (fd_ < 0) return true;
  // The member is -1 before the result is known, so the destructor never closes the same number
  // again after a failed close.
  return close(std::exchange(fd_, -1)) == 0;
}

FileBytes ReadRegularFile(const std::string& path, size_t max_bytes,
                          double headroom) {
  FileBytes result;
  RegularFile file = RegularFile::Open(path, O_RDONLY);
  result.status = file.status();
  result.reason = file.reason();
  if (file.status() != ReadStatus::kRead) return result;
  bool too_large = file.size() > max_bytes;
  if (!too_large) {
    size_t size = static_cast<size_t>(file.size());
    // 1000 bytes with a headroom of 0.5 reserve 1502.
    result.bytes.reserve(size + static_cast<size_t>(size * headroom) + 2);
    // One byte past the bound tells a file that grew beyond it since.
    size_t want = max_bytes == std::numeric_limits<size_t>::max()
                      ? max_bytes
                      : max_bytes + 1;
    // For a bound of 100, up to 101 bytes are asked for, and getting 101 means too large. At the
    // largest size_t, adding one would wrap to 0 and read nothing.
    if (!file.ReadUpTo(result.bytes, want)) {
      result.status = file.status();
      result.reason = file.reason();
    }
    too_large = result.bytes.size() > max_bytes;
  }
  if (too_large) {
    result.status = ReadStatus::kUnreadable;
    result.reason = TooLargeReason(max_bytes);
  }
  // Half a file is no file: nothing of it is taken as if it were all.
  if (result.status != ReadStatus::kRead) std::string().swap(result.bytes);
  return result;
}

}  // namespace pipkin
