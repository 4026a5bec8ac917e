#include "storage/text_line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "storage/text_encoding.h"

namespace pipkin {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

mode_t CurrentUmask() {
  // Reading it from /proc avoids umask()'s set-and-restore, which would race
  // with the web engine's threads creating files.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

}  // namespace

TextLineFile::TextLineFile(const std::string& path, Mode mode)
    : path_(path), mode_(mode), open_(true) {
  switch (mode_) {
    case Mode::kRead:
      ReadWholeFile(path_, content_);
      if (std::string_view(content_).substr(0, 3) == kUtf8ByteOrderMark) {
        position_ = kUtf8ByteOrderMark.size();
      }
      break;
    case Mode::kAppend:
      fd_ =
          open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      failed_ = fd_ < 0;
      break;
    case Mode::kReplace: {
      temp_path_ = path_ + ".XXXXXX";
      size_t slash = temp_path_.rfind('/');
      temp_path_.insert(slash == std::string::npos ? 0 : slash + 1, ".");
      fd_ = mkostemp(temp_path_.data(), O_CLOEXEC);
      if (fd_ < 0) {
        failed_ = true;
        break;
      }
      struct stat old_file;
      mode_t permissions = stat(path_.c_str(), &old_file) == 0
                               ? old_file.st_mode & 07777
                               : 0666 & ~CurrentUmask();
      fchmod(fd_, permissions);
      break;
    }
  }
}

TextLineFile::~TextLineFile() { Close(); }

void TextLineFile::WriteLine(std::string_view item) {
  if (!open_ || mode_ == Mode::kRead) return;
  pending_.append(item);
  pending_.append("\r\n");
}

std::string TextLineFile::ReadLine() {
  if (!open_ || mode_ != Mode::kRead) return {};
  size_t start = position_;
  size_t end = content_.find_first_of("\r\n", start);
  if (end == std::string::npos) {
    position_ = content_.size();
    return DecodeFileText(std::string_view(content_).substr(start));
  }
  position_ = end + 1;
  if (content_[end] == '\r' && position_ < content_.size() &&
      content_[position_] == '\n') {
    ++position_;
  }
  return DecodeFileText(std::string_view(content_).substr(start, end - start));
}

bool TextLineFile::AtEnd() const {
  return !open_ || mode_ != Mode::kRead || position_ >= content_.size();
}

bool TextLineFile::Close() {
  if (!open_) return !failed_;
  open_ = false;
  if (mode_ == Mode::kRead) return true;
  if (fd_ >= 0) {
    if (!WriteAll(fd_, pending_)) failed_ = true;
    if (mode_ == Mode::kReplace && fsync(fd_) != 0) failed_ = true;
    if (close(fd_) != 0) failed_ = true;
    fd_ = -1;
  }
  pending_.clear();
  if (mode_ == Mode::kReplace && !temp_path_.empty()) {
    if (!failed_ && rename(temp_path_.c_str(), path_.c_str()) != 0) {
      failed_ = true;
    }
    if (failed_) unlink(temp_path_.c_str());
  }
  return !failed_;
}

std::vector<std::string> ReadAllLines(const std::string& path) {
  TextLineFile file(path, TextLineFile::Mode::kRead);
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.ReadLine());
  return lines;
}

bool ReplaceAllLines(const std::string& path,
                     const std::vector<std::string>& lines) {
  TextLineFile file(path, TextLineFile::Mode::kReplace);
  for (const std::string& line : lines) file.WriteLine(line);
  return file.Close();
}

}  // namespace pipkin
