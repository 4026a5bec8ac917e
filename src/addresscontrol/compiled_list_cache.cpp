#include "addresscontrol/compiled_list_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "addresscontrol/compiled_list_format.h"
#include "base/glib_memory.h"
#include "storage/regular_file.h"

namespace pipkin {
namespace {

constexpr char kNameStart[] = "blocklist-";
constexpr char kTempStart[] = ".blocklist-";
constexpr char kTempEnd[] = ".tmp";
constexpr char kRefusalEnd[] = ".refused";
// More than any reason is long.
constexpr size_t kLongestRefusal = 4096;
// A temporary file younger than this may still be being written; an older
// one was left by a process that ended during its compile.
constexpr time_t kTempFileLifetime = 60;

std::string HexKey(const std::string& path) {
  // The path as written, tidied without touching the disk, so that both
  // processes find the same name for the same list.
  GCharPtr canonical(g_canonicalize_filename(path.c_str(), "/"));
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char* c = canonical.get(); *c; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001b3u;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

// Maps the whole of `fd` read-only, shared: every process that maps the
// same file uses the same pages of memory.
std::optional<BlockList> MapImage(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    return std::nullopt;
  }
  size_t size = static_cast<size_t>(info.st_size);
  void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return std::nullopt;
  std::shared_ptr<const void> mapping(
      address, [size](const void* at) { munmap(const_cast<void*>(at), size); });
  return BlockList::FromImage(
      std::span(static_cast<const std::byte*>(address), size),
      std::move(mapping));
}

CompiledListStatus StatusOf(CompileStatus status) {
  switch (status) {
    case CompileStatus::kDone:
      return CompiledListStatus::kDone;
    case CompileStatus::kListUnreadable:
      return CompiledListStatus::kListUnreadable;
    case CompileStatus::kOverBudget:
      return CompiledListStatus::kOverBudget;
    case CompileStatus::kOutOfMemory:
      return CompiledListStatus::kOutOfMemory;
    case CompileStatus::kWriteFailed:
      return CompiledListStatus::kWriteFailed;
  }
  return CompiledListStatus::kWriteFailed;
}

// The compile builds its tables in the heap before writing them out; that
// memory goes back to the system, not kept for the next compile.
CompiledListStatus WriteImage(const std::string& list_path, int fd,
                              const CompileBudget& budget,
                              const SystemLists& system, std::string& problem) {
  CompileStatus status =
      WriteCompiledBlockList(list_path, fd, budget, &problem, system);
  malloc_trim(0);
  return StatusOf(status);
}

int64_t Nanoseconds(const timespec& time) {
  return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<ListFileState> StatListFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    ListFileState state;
    state.error = errno;
    return state;
  }
  ListFileState state;
  state.device = info.st_dev;
  state.inode = info.st_ino;
  state.size = info.st_size;
  state.modified_ns = Nanoseconds(info.st_mtim);
  state.mode = info.st_mode;
  state.owner = info.st_uid;
  state.group = info.st_gid;
  return state;
}

std::string ListFileState::UnreadableReason() const {
  return error != 0 ? std::strerror(error) : KindReason(mode);
}

std::string CompiledListDirectory() {
  GCharPtr path(g_build_filename(g_get_user_cache_dir(), "pipkin", nullptr));
  return path.get();
}

std::string CompiledListDirectoryOf(const FamilyStore& family_files) {
  std::string kept = family_files.ListImageDirectory();
  return kept.empty() ? CompiledListDirectory() : kept;
}

CompiledListCache::CompiledListCache(std::string list_path,
                                     std::string directory, SystemLists system)
    : list_path_(std::move(list_path)),
      directory_(std::move(directory)),
      list_key_(HexKey(list_path_)),
      system_(std::move(system)),
      system_key_(system_.fingerprint.empty() ? std::string()
                                              : HexKey(system_.fingerprint)) {}

std::string CompiledListCache::NamePrefix() const {
  return kNameStart + list_key_ + "-";
}

std::string CompiledListCache::TempPrefix() const {
  return kTempStart + list_key_ + "-";
}

// The part of an image's name that the list's state, the format and the
// lists for every account give.
std::string CompiledListCache::StateName(const ListFileState& state) const {
  char name[128];
  std::snprintf(name, sizeof name, "%ju-%ju-%jd-%" PRId64 "-%" PRIu32,
                static_cast<uintmax_t>(state.device),
                static_cast<uintmax_t>(state.inode),
                static_cast<intmax_t>(state.size), state.modified_ns,
                CompiledBlockListFormat());
  return system_key_.empty() ? std::string(name)
                             : std::string(name) + "-s" + system_key_;
}

std::string CompiledListCache::ImagePath(const ListFileState& state) const {
  return directory_ + "/" + NamePrefix() + StateName(state);
}

std::optional<BlockList> CompiledListCache::Map(
    const ListFileState& state) const {
  int fd = open(ImagePath(state).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) fd = OpenImageUnderOtherPath(state);
  if (fd < 0) return std::nullopt;
  std::optional<BlockList> list = MapImage(fd);
  // The mapping keeps the file's pages; the descriptor is not needed.
  close(fd);
  return list;
}

// The list's identity and time tell its image apart on their own: should
// the program have named the list's path in another spelling (through a
// link, say), its image is still found.
int CompiledListCache::OpenImageUnderOtherPath(
    const ListFileState& state) const {
  DIR* dir = opendir(directory_.c_str());
  if (!dir) return -1;
  std::string end = "-" + StateName(state);
  int fd = -1;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (StartsWith(name, kNameStart) && EndsWith(name, end) &&
        name.size() == sizeof kNameStart - 1 + list_key_.size() + end.size()) {
      fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      break;
    }
  }
  closedir(dir);
  return fd;
}

CompiledListResult CompiledListCache::Compile(
    const ListFileState& state, const CompileBudget& budget) const {
  if (g_mkdir_with_parents(directory_.c_str(), 0700) != 0) {
    return {CompiledListStatus::kWriteFailed, std::nullopt, {}};
  }
  // Named as ours, so that one left by a compile that never ended can be
  // told from anything else and removed.
  std::string temp = directory_ + "/" + TempPrefix() + "XXXXXX" + kTempEnd;
  int fd = mkostemps(temp.data(), sizeof kTempEnd - 1, O_CLOEXEC);
  if (fd < 0) return {CompiledListStatus::kWriteFailed, std::nullopt, {}};
  std::string problem;
  CompiledListStatus status =
      WriteImage(list_path_, fd, budget, system_, problem);
  // On the disk before it takes the name: a file cut short by a crash
  // would be refused at mapping, but not every damage can be told.
  if (status == CompiledListStatus::kDone && fdatasync(fd) != 0) {
    status = CompiledListStatus::kWriteFailed;
  }
  if (status == CompiledListStatus::kDone &&
      StatListFile(list_path_) != state) {
    status = CompiledListStatus::kListChanged;
  }
  std::string image = ImagePath(state);
  if (status == CompiledListStatus::kDone &&
      rename(temp.c_str(), image.c_str()) != 0) {
    status = CompiledListStatus::kWriteFailed;
  }
  if (status != CompiledListStatus::kDone) {
    close(fd);
    unlink(temp.c_str());
    return {status, std::nullopt, std::move(problem)};
  }
  RemoveOldFiles(image);
  std::optional<BlockList> list = MapImage(fd);
  close(fd);
  if (!list) return {CompiledListStatus::kWriteFailed, std::nullopt, {}};
  return {CompiledListStatus::kDone, std::move(list), {}};
}

namespace {

// Checks the image in `fd` as a mapping of it is checked, every block.
bool ImageFileIsSound(int fd) {
  using namespace blocklist;
  struct stat info;
  Header header;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !ReadFullyAt(fd, &header, sizeof header, 0) ||
      !HeaderFits(header, static_cast<uint64_t>(info.st_size))) {
    return false;
  }
  const TableRef& sums_ref = header.block_sums;
  std::vector<uint64_t> sums(sums_ref.size / sizeof(uint64_t));
  std::span<std::byte> sum_bytes = std::as_writable_bytes(std::span(sums));
  if (!ReadFullyAt(fd, sum_bytes.data(), sum_bytes.size(), sums_ref.offset) ||
      HeaderChecksum(header, sum_bytes) != header.checksum) {
    return false;
  }
  BlockSums found(sizeof header);
  std::vector<std::byte> chunk(size_t{1} << 20);
  for (uint64_t at = sizeof header; at < sums_ref.offset;) {
    size_t size = std::min<uint64_t>(chunk.size(), sums_ref.offset - at);
    if (!ReadFullyAt(fd, chunk.data(), size, at)) return false;
    found.Add(std::span(chunk).first(size));
    at += size;
  }
  return found.Finish() == sums;
}

}  // namespace

bool CompiledListCache::HoldsSoundImage(const ListFileState& state) const {
  int fd = open(ImagePath(state).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) fd = OpenImageUnderOtherPath(state);
  if (fd < 0) return false;
  bool sound = ImageFileIsSound(fd);
  close(fd);
  return sound;
}

void CompiledListCache::Discard(const ListFileState& state) const {
  unlink(ImagePath(state).c_str());
}

// A process that still maps a removed image goes on reading it: its pages
// stay until the last mapping ends.
void CompiledListCache::RemoveOldFiles(const std::string& keep) const {
  DIR* dir = opendir(directory_.c_str());
  if (!dir) return;
  std::string name_prefix = NamePrefix();
  std::string temp_prefix = TempPrefix();
  std::string keep_name = keep.substr(keep.rfind('/') + 1);
  time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    bool old_image = StartsWith(name, name_prefix) && name != keep_name;
    bool left_temp = false;
    if (StartsWith(name, temp_prefix) && EndsWith(name, kTempEnd)) {
      struct stat info;
      left_temp =
          fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          now - info.st_mtim.tv_sec > kTempFileLifetime;
    }
    if (old_image || left_temp) unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

void CompiledListCache::NoteRefusal(const ListFileState& state,
                                    const std::string& why) const {
  if (g_mkdir_with_parents(directory_.c_str(), 0700) != 0) return;
  std::string temp = directory_ + "/" + TempPrefix() + "XXXXXX" + kTempEnd;
  int fd = mkostemps(temp.data(), sizeof kTempEnd - 1, O_CLOEXEC);
  if (fd < 0) return;
  bool written =
      write(fd, why.data(), why.size()) == static_cast<ssize_t>(why.size());
  close(fd);
  std::string note = ImagePath(state) + kRefusalEnd;
  if (!written || rename(temp.c_str(), note.c_str()) != 0) {
    unlink(temp.c_str());
    return;
  }
  RemoveOldFiles(note);
}

std::optional<std::string> CompiledListCache::Refusal(
    const ListFileState& state) const {
  FileBytes note =
      ReadRegularFile(ImagePath(state) + kRefusalEnd, kLongestRefusal);
  if (note.status != ReadStatus::kRead) return std::nullopt;
  return std::move(note.bytes);
}

bool CompiledListCache::CompileUnderWay() const {
  DIR* dir = opendir(directory_.c_str());
  if (!dir) return false;
  std::string temp_prefix = TempPrefix();
  time_t now = time(nullptr);
  bool under_way = false;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!StartsWith(name, temp_prefix) || !EndsWith(name, kTempEnd)) continue;
    struct stat info;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        now - info.st_mtim.tv_sec <= kTempFileLifetime) {
      under_way = true;
      break;
    }
  }
  closedir(dir);
  return under_way;
}

CompiledListResult CompileListInMemory(const std::string& list_path,
                                       const CompileBudget& budget,
                                       const SystemLists& system) {
  int fd = memfd_create("pipkin-blocklist", MFD_CLOEXEC);
  if (fd < 0) return {CompiledListStatus::kOutOfMemory, std::nullopt, {}};
  std::string problem;
  CompiledListStatus status =
      WriteImage(list_path, fd, budget, system, problem);
  // Memory is all that a write into memory can run out of.
  if (status == CompiledListStatus::kWriteFailed) {
    status = CompiledListStatus::kOutOfMemory;
  }
  std::optional<BlockList> list;
  if (status == CompiledListStatus::kDone) {
    list = MapImage(fd);
    if (!list) status = CompiledListStatus::kOutOfMemory;
  }
  close(fd);
  return {status, std::move(list), std::move(problem)};
}

}  // namespace pipkin
