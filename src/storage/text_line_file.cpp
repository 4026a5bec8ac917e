#include "storage/text_line_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "storage/save_files.h"
#include "storage/text_encoding.h"

namespace pipkin {
namespace {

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

// The byte order of a UTF-16 file, from its mark, so that lines appended
// to it are of the same kind; kNone for any other or a missing file.
Utf16Order FileUtf16Order(const std::string& path) {
  RegularFile file = RegularFile::Open(path);
  std::string start;
  if (!file.ReadUpTo(start, 2) || start.size() < 2) return Utf16Order::kNone;
  return Utf16OrderOf(start);
}

// The line of `content` that starts at `position`, without its end (CR LF,
// CR or LF alone, or the end of the content); `position` moves past it.
std::string_view NextLine(std::string_view content, size_t& position) {
  size_t start = position;
  size_t end = content.find_first_of("\r\n", start);
  if (end == std::string_view::npos) {
    position = content.size();
    return content.substr(start);
  }
  position = end + 1;
  if (content[end] == '\r' && position < content.size() &&
      content[position] == '\n') {
    ++position;
  }
  return content.substr(start, end - start);
}

}  // namespace

TextLineFile::TextLineFile(const std::string& path, Mode mode, size_t max_bytes)
    : path_(path), mode_(mode), open_(true) {
  switch (mode_) {
    case Mode::kRead: {
      FileBytes read = ReadRegularFile(path_, max_bytes);
      read_status_ = read.status;
      read_reason_ = std::move(read.reason);
      content_ = std::move(read.bytes);
      DecodeByteOrderMark(content_);
      break;
    }
    case Mode::kAppend: {
      append_order_ = FileUtf16Order(path_);
      RegularFile file =
          RegularFile::Open(path_, O_WRONLY | O_APPEND | O_CREAT, 0666);
      append_start_ = file.size();
      fd_ = file.Release();
      if (fd_ < 0) Fail(file.reason());
      break;
    }
    case Mode::kReplace: {
      temp_path_ = SaveTemplate(path_);
      fd_ = mkostemp(temp_path_.data(), O_CLOEXEC);
      if (fd_ < 0) {
        Fail(std::strerror(errno));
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

TextLineFile::TextLineFile(FileBytes read)
    : mode_(Mode::kRead),
      open_(true),
      read_status_(read.status),
      read_reason_(std::move(read.reason)),
      content_(std::move(read.bytes)) {
  DecodeByteOrderMark(content_);
}

TextLineFile::~TextLineFile() { Close(); }

void TextLineFile::WriteLine(std::string_view item) {
  if (!open_ || mode_ == Mode::kRead) return;
  pending_.append(item);
  pending_.append("\r\n");
}

void TextLineFile::WriteBytes(std::string_view bytes) {
  if (!open_ || mode_ == Mode::kRead) return;
  pending_.append(bytes);
}

std::string TextLineFile::ReadLine() {
  if (!open_ || mode_ != Mode::kRead) return {};
  return DecodeFileText(NextLine(content_, position_));
}

bool TextLineFile::AtEnd() const {
  return !open_ || mode_ != Mode::kRead || position_ >= content_.size();
}

void TextLineFile::Fail(std::string reason) {
  if (!failed_) write_reason_ = std::move(reason);
  failed_ = true;
}

bool TextLineFile::Close() {
  if (!open_) return !failed_;
  open_ = false;
  if (mode_ == Mode::kRead) return true;
  if (fd_ >= 0) {
    std::string utf16;
    if (append_order_ != Utf16Order::kNone) {
      utf16 = EncodeUtf16(pending_, append_order_);
    }
    std::string_view out = utf16.empty() ? pending_ : utf16;
    if (!WriteAllBytes(fd_, out)) Fail(std::strerror(errno));
    // A full disk may tell only now; what it says decides whether the
    // record stays.
    if (!failed_ && fdatasync(fd_) != 0) Fail(std::strerror(errno));
    if (failed_ && mode_ == Mode::kAppend) UndoAppend(out.size());
    if (close(fd_) != 0) Fail(std::strerror(errno));
    fd_ = -1;
  }
  pending_.clear();
  if (mode_ == Mode::kReplace && !temp_path_.empty()) {
    if (!failed_ && rename(temp_path_.c_str(), path_.c_str()) != 0) {
      Fail(std::strerror(errno));
    }
    if (failed_) unlink(temp_path_.c_str());
  }
  return !failed_;
}

void TextLineFile::UndoAppend(size_t attempted) {
  // Cut back to the length it had, so that no half record is left for the
  // next one to be glued onto; unless another run has appended since, whose
  // record would go too.
  struct stat now;
  if (fstat(fd_, &now) != 0) return;
  auto size = static_cast<uint64_t>(now.st_size);
  if (size > append_start_ && size <= append_start_ + attempted) {
    if (ftruncate(fd_, static_cast<off_t>(append_start_)) == 0) fdatasync(fd_);
  }
}

LinesRead ForEachLineOf(RegularFile& file, const LineTaker& take) {
  int fd = file.fd();
  // A block no larger than a small file needs; one byte more, so that the
  // read that finds the end is the one after the file was read whole.
  uint64_t left = file.size();
  size_t block_size =
      left < kLineReadBlock ? static_cast<size_t>(left) + 1 : kLineReadBlock;
  std::vector<char> block(block_size);
  // Fills the block, fewer bytes at the end of the file.
  auto read_block = [&](size_t& got) {
    got = 0;
    while (got < block.size()) {
      ssize_t n = ReadSome(fd, block.data() + got, block.size() - got);
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return true;
  };
  auto failed = [] {
    return LinesRead{ReadStatus::kUnreadable, std::strerror(errno)};
  };
  // Lines are given once their end is read: a line is cut from the block
  // as it lies when the block is ASCII throughout, nearly every list, and
  // decoded alone otherwise.
  std::string carry;  // the start of a line that runs on into the next block
  bool skip_line_feed = false;  // the last block ended in CR
  bool more = true;
  auto give = [&](std::string_view line, bool ascii) {
    more = ascii || IsUtf8(line) ? take(line) : take(DecodeFileText(line));
  };
  std::string decoded;  // a UTF-16 file, decoded whole
  for (bool first_block = true, at_end = false; more && !at_end;) {
    size_t got = 0;
    if (!read_block(got)) return failed();
    at_end = got < block.size();
    std::string_view text(block.data(), got);
    if (first_block) {
      first_block = false;
      if (Utf16OrderOf(text) != Utf16Order::kNone) {
        // A file a Windows editor saved as "Unicode" is decoded whole, as
        // TextLineFile reads it: lines cannot be cut out of UTF-16 bytes.
        decoded.assign(text);
        if (!at_end && !file.ReadUpTo(decoded, SIZE_MAX)) {
          return {file.status(), file.reason()};
        }
        std::vector<char>().swap(block);
        DecodeByteOrderMark(decoded);
        text = decoded;
        at_end = true;
      }
      text.remove_prefix(Utf8MarksLength(text));
    }
    if (skip_line_feed && !text.empty() && text.front() == '\n') {
      text.remove_prefix(1);
    }
    skip_line_feed = false;
    bool ascii = IsAscii(text);
    size_t start = 0;
    // The next LF at or after `start`, or the end: two short memchr calls
    // a line, as CR LF ends nearly every line.
    size_t line_feed = 0;
    bool line_feed_known = false;
    while (more) {
      if (!line_feed_known || line_feed < start) {
        const void* found =
            std::memchr(text.data() + start, '\n', text.size() - start);
        line_feed = found ? static_cast<size_t>(
                                static_cast<const char*>(found) - text.data())
                          : text.size();
        line_feed_known = true;
      }
      const void* cr =
          std::memchr(text.data() + start, '\r', line_feed - start);
      size_t end =
          cr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data())
             : line_feed;
      if (end == text.size()) break;
      if (carry.empty()) {
        give(text.substr(start, end - start), ascii);
      } else {
        carry.append(text.substr(start, end - start));
        give(carry, false);
        carry.clear();
      }
      start = end + 1;
      if (text[end] == '\r') {
        if (start < text.size()) {
          if (text[start] == '\n') ++start;
        } else {
          skip_line_feed = true;
        }
      }
    }
    if (more) carry.append(text.substr(start));
  }
  if (more && !carry.empty()) give(carry, false);
  return {};
}

ReadStatus ForEachLine(const std::string& path, const LineTaker& take) {
  RegularFile file = RegularFile::Open(path);
  if (file.status() != ReadStatus::kRead) return file.status();
  return ForEachLineOf(file, take).status;
}

std::vector<std::string> ReadAllLines(const std::string& path) {
  TextLineFile file(path, TextLineFile::Mode::kRead);
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.ReadLine());
  return lines;
}

namespace {

// Every line of `bytes` as ReadLine gives it, each followed by CR LF.
std::string DecodedLinesWithCrLf(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2 + 2);
  for (size_t position = 0; position < bytes.size();) {
    text.append(DecodeFileText(NextLine(bytes, position)));
    text.append("\r\n");
  }
  return text;
}

// The places of the line ends that stand alone in `text`: a CR that no LF
// follows, a LF that no CR comes before. In order.
std::vector<size_t> LoneLineEnds(std::string_view text) {
  std::vector<size_t> lone;
  // The next CR and the next LF, taken in the order they come; npos, the
  // largest, comes last.
  size_t cr = text.find('\r');
  size_t lf = text.find('\n');
  while (cr != lf) {
    if (cr < lf) {
      if (cr + 1 == lf) {
        lf = text.find('\n', lf + 1);  // a whole CR LF
      } else {
        lone.push_back(cr);
      }
      cr = text.find('\r', cr + 1);
    } else {
      lone.push_back(lf);
      lf = text.find('\n', lf + 1);
    }
  }
  return lone;
}

// The same for UTF-8 text, in place: each lone CR or LF becomes CR LF, and
// a last line without an end gets one. Worked from the back, so that a
// large file is never held twice.
void EndEveryLineWithCrLf(std::string& text) {
  size_t size = text.size();
  std::vector<size_t> lone = LoneLineEnds(text);
  bool open_last_line =
      size > 0 && text[size - 1] != '\n' && text[size - 1] != '\r';
  size_t added = lone.size() + (open_last_line ? 2 : 0);
  if (added == 0) return;
  text.resize(size + added);
  char* data = text.data();
  size_t out = size + added;
  if (open_last_line) {
    data[--out] = '\n';
    data[--out] = '\r';
  }
  // Each stretch after a lone line end moves up by the ends made whole
  // before it; the lone end itself becomes CR LF.
  size_t stretch_end = size;
  for (auto it = lone.rbegin(); it != lone.rend(); ++it) {
    size_t stretch = stretch_end - (*it + 1);
    out -= stretch;
    std::memmove(data + out, data + *it + 1, stretch);
    data[--out] = '\n';
    data[--out] = '\r';
    stretch_end = *it;
  }
}

// The first `prefix_bytes` of the file at `path` (all of a shorter one),
// with room for the few line ends that grow to CR LF; unreadable when that
// is more than `max_bytes`.
void ReadPrefix(const std::string& path, size_t prefix_bytes, size_t max_bytes,
                FileText& out) {
  RegularFile file = RegularFile::Open(path);
  out.status = file.status();
  out.reason = file.reason();
  if (file.status() != ReadStatus::kRead) return;
  size_t size =
      static_cast<size_t>(std::min<uint64_t>(file.size(), prefix_bytes));
  if (size > max_bytes) {
    out.status = ReadStatus::kUnreadable;
    out.reason = TooLargeReason(max_bytes);
    return;
  }
  out.text.reserve(size + size / 16 + 2);
  // One byte past the bound tells a file that grew beyond it since.
  size_t want = prefix_bytes <= max_bytes ? prefix_bytes : max_bytes + 1;
  if (!file.ReadUpTo(out.text, want)) {
    out.status = file.status();
    out.reason = file.reason();
  } else if (out.text.size() > max_bytes) {
    out.status = ReadStatus::kUnreadable;
    out.reason = TooLargeReason(max_bytes);
  }
  // Half a file is no file: nothing of it is shown as if it were all.
  if (out.status != ReadStatus::kRead) std::string().swap(out.text);
}

}  // namespace

FileText ReadLinesAsText(const std::string& path, size_t prefix_bytes,
                         size_t max_bytes) {
  FileText result;
  // Lone line ends are a few in a hundred bytes (every run record has one):
  // they become CR LF in place, without a second copy of the file.
  ReadPrefix(path, prefix_bytes, max_bytes, result);
  return LinesAsText(
      {result.status, std::move(result.reason), std::move(result.text)});
}

FileText LinesAsText(FileBytes read) {
  FileText result{read.status, std::move(read.reason), std::move(read.bytes)};
  std::string& text = result.text;
  DecodeByteOrderMark(text);
  // Valid UTF-8 as a whole is valid line by line: only the line ends need
  // rewriting.
  if (IsUtf8(text)) {
    EndEveryLineWithCrLf(text);
  } else {
    text = DecodedLinesWithCrLf(text);
  }
  return result;
}

std::string WithCrLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

bool ReplaceAllLines(const std::string& path,
                     const std::vector<std::string>& lines) {
  TextLineFile file(path, TextLineFile::Mode::kReplace);
  for (const std::string& line : lines) file.WriteLine(line);
  return file.Close();
}

}  // namespace pipkin
