// Measures a parent's small edit of a long list put in force beside the
// image in force, against the whole compile of the edited list that it
// spares, side by side in one run: the edit's diff of the two versions of
// the file, its delta (the edited list read once when a line was removed,
// and the delta compiled), the same delta made again in a web process from
// what the announcement carries, and a check with the delta beside the
// image against one of the image alone.
//
// Usage: list_edit_bench [--sizes N,N,...]
// The lists are generated (the same every run) in a temporary directory that
// is removed at the end.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "addresscontrol/block_list.h"
#include "addresscontrol/block_list_file.h"
#include "addresscontrol/compiled_list_cache.h"
#include "addresscontrol/list_delta.h"
#include "support/check_timing.h"
#include "support/host_names.h"
#include "support/scratch_files.h"
#include "support/self_measure.h"

namespace {

using pipkin::BlockList;
using pipkin::ListDelta;
using pipkin::ListEdit;
using pipkin::ListFileVersion;
using pipkin::bench::Clock;
using pipkin::bench::HostNames;
using pipkin::bench::Micro;
using pipkin::bench::SecondsSince;

constexpr size_t kMostEditedLines = 4000;
constexpr size_t kMostDeltaLines = 20000;

void WriteLines(const std::string& path,
                const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

// Hosts in the dialects parents paste, a path entry, a keyword and an
// exception here and there.
void MakeList(size_t entries, std::vector<std::string>& lines,
              std::vector<std::string>& addresses) {
  HostNames names(4650000);
  for (size_t i = 0; i < entries; ++i) {
    std::string host = names.ListedHost();
    if (i % 997 == 0) addresses.push_back("https://" + host + "/");
    if (i % 991 == 0) addresses.push_back("https://www." + host + "/a?b=1");
    switch (i % 10) {
      case 0:
        lines.push_back("0.0.0.0 " + host);
        break;
      case 1:
        lines.push_back("||" + host + "^");
        break;
      default:
        lines.push_back(i % 5003 == 2 ? host + names.Path() : host);
    }
    if (i % 9973 == 0) lines.push_back("kw_" + names.Letters(6, 10));
    if (i % 9967 == 0) lines.push_back("@@kids." + host);
  }
  for (size_t i = 0; i < 1000; ++i) {
    addresses.push_back("https://" + names.UnlistedHost() + names.Path());
  }
}

// A compiled image of the list at `path`, mapped as the cache's is.
std::optional<BlockList> CompileAndMap(const std::string& path,
                                       const std::string& image_path) {
  int fd =
      open(image_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  pipkin::CompileBudget budget = pipkin::CompileBudget::ForThisMachine();
  budget.ceiling = budget.floor = UINT64_MAX;
  bool written = pipkin::WriteCompiledBlockList(path, fd, budget) ==
                 pipkin::CompileStatus::kDone;
  struct stat info;
  void* bytes = MAP_FAILED;
  if (written && fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ,
                 MAP_SHARED, fd, 0);
  }
  close(fd);
  if (bytes == MAP_FAILED) return std::nullopt;
  auto size = static_cast<size_t>(info.st_size);
  std::shared_ptr<const void> owner(bytes, [size](const void* mapped) {
    munmap(const_cast<void*>(mapped), size);
  });
  return BlockList::FromImage({static_cast<const std::byte*>(bytes), size},
                              std::move(owner));
}

double MedianCheckNs(const BlockList& list,
                     const std::vector<std::string>& addresses) {
  return pipkin::bench::TimeChecks(list, addresses, 5).median_ns;
}

struct Edit {
  std::string name;
  std::function<void(std::vector<std::string>&)> apply;
};

std::vector<Edit> Edits(size_t entries) {
  return {
      {"1 exception added (\"Always\")",
       [](std::vector<std::string>& lines) {
         lines.push_back("@@" + lines[lines.size() / 2].substr(
                                    lines[lines.size() / 2].find(' ') + 1));
       }},
      {"1 host removed",
       [](std::vector<std::string>& lines) {
         lines.erase(lines.begin() + static_cast<long>(lines.size() / 3) + 2);
       }},
      {"1 keyword removed",
       [](std::vector<std::string>& lines) {
         auto keyword = std::find_if(
             lines.begin() + static_cast<long>(lines.size() / 2), lines.end(),
             [](const std::string& line) { return line.starts_with("kw_"); });
         if (keyword != lines.end()) lines.erase(keyword);
       }},
      {"1,000 lines: 500 replaced, scattered",
       [entries](std::vector<std::string>& lines) {
         HostNames names(1000);
         size_t step = std::max<size_t>(1, entries / 500);
         for (size_t i = 0; i < 500; ++i) {
           size_t at = std::min(lines.size() - 1, i * step + 7);
           lines[at] = i % 2 ? names.ListedHost()
                             : "@@" + names.ListedHost() + "/open/";
         }
       }},
  };
}

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  return text;
}

// The program's own path, end to end: the owner of the list in force
// (its image mapped, its index made meanwhile) is told of a saved edit of
// it (a new file renamed over the old, as a save is); how long until the
// check that follows the save answers by it, the longest a check waits
// while the whole list is compiled meanwhile, and how long until that
// compile's image takes the pair's place: the wait before, for every
// check.
void MeasureOwner(const std::string& dir, size_t entries,
                  const std::vector<std::string>& base_lines,
                  const std::vector<std::string>& addresses) {
  std::string path = dir + "/owned.txt";
  std::string cache = dir + "/cache";
  std::filesystem::create_directories(cache);
  WriteLines(path, base_lines);
  pipkin::BlockListFile program(
      path, cache, pipkin::BlockListFile::Role::kWriter,
      pipkin::BlockListFile::Waiting::kBlocking,
      pipkin::CompileBudget::ForThisMachine(), pipkin::SystemLists{});
  std::vector<double> renames, in_force, longest, whole;
  std::vector<std::string> lines = base_lines;
  for (int run = 0; run < 3; ++run) {
    program.Update();
    // The index is made at the lowest priority; a busy machine delays it.
    for (int waited = 0; !program.EditsIndexed() && waited < 600; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!program.EditsIndexed()) {
      std::printf("  %-10zu owner: no index made in 60 s\n", entries);
      return;
    }
    lines.erase(lines.begin() + static_cast<long>(lines.size() / 3) + run);
    WriteLines(path + ".new", lines);
    // The save's own rename, which the file system makes wait for the new
    // file's blocks (ext4's auto_da_alloc), is the parent's save, not its
    // putting in force.
    Clock::time_point renaming = Clock::now();
    std::filesystem::rename(path + ".new", path);
    renames.push_back(SecondsSince(renaming));
    Clock::time_point start = Clock::now();
    program.Update();
    in_force.push_back(SecondsSince(start));
    if (!program.ListInForce() || !program.ListInForce()->delta()) {
      std::printf("  %-10zu owner: the edit was compiled whole\n", entries);
      return;
    }
    double worst = 0;
    for (size_t i = 0; program.ListInForce()->delta(); ++i) {
      Clock::time_point check = Clock::now();
      program.IsBlocked(addresses[i % addresses.size()]);
      worst = std::max(worst, SecondsSince(check));
    }
    whole.push_back(SecondsSince(start));
    longest.push_back(worst);
  }
  for (auto* times : {&renames, &in_force, &longest, &whole}) {
    std::sort(times->begin(), times->end());
  }
  std::printf(
      "  %-10zu owner, 1 host removed: in force after the save in %s (the "
      "save's rename %s); longest check meanwhile %s; the whole compile's "
      "image in force after %s (what every check waited for before)\n",
      entries, Ms(in_force[1]).c_str(), Ms(renames[1]).c_str(),
      Ms(longest[1]).c_str(), Ms(whole[1]).c_str());
  std::fflush(stdout);
}

std::vector<size_t> Sizes(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--sizes") == 0) {
      std::vector<size_t> sizes;
      for (const char* at = argv[i + 1]; *at;) {
        char* end = nullptr;
        sizes.push_back(std::strtoull(at, &end, 10));
        at = *end ? end + 1 : end;
      }
      return sizes;
    }
  }
  return {1000000, 4650000};
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir =
      pipkin::bench::MakeScratchDirectory("list-edit-bench-").string();
  if (dir.empty()) return 1;
  std::string base_path = dir + "/nosurf.txt";
  std::string edited_path = dir + "/nosurf.edited";
  std::printf(
      "A saved edit in force beside the image in force, against the whole "
      "compile of the edited list (medians of 3, the two alternated; "
      "\"in force\": diff + delta, what the program waits for; \"reader\": "
      "the delta made again in a web process from the announcement)\n");
  std::printf("  %-10s %-36s %7s %9s %9s %10s %9s %10s %7s %10s %10s\n",
              "entries", "edit", "delta", "diff", "make", "in force", "reader",
              "whole", "ratio", "check", "+delta");
  for (size_t entries : Sizes(argc, argv)) {
    std::vector<std::string> base_lines, addresses;
    MakeList(entries, base_lines, addresses);
    WriteLines(base_path, base_lines);
    std::optional<BlockList> base =
        CompileAndMap(base_path, dir + "/base.image");
    std::optional<pipkin::ListFileState> base_state =
        pipkin::StatListFile(base_path);
    if (!base || !base_state) return 1;
    double base_check = MedianCheckNs(*base, addresses);
    // The index the program makes on its worker once the base is in force.
    Clock::time_point index_start = Clock::now();
    std::optional<ListFileVersion> indexed =
        ListFileVersion::Open(base_path, *base_state);
    std::optional<pipkin::ListLineIndex> index =
        indexed
            ? pipkin::ListLineIndex::Make(std::move(*indexed), kMostDeltaLines)
            : std::nullopt;
    double index_seconds = SecondsSince(index_start);
    if (!index) return 1;
    std::printf("  %-10zu the index of the base (on the worker): %s\n", entries,
                Ms(index_seconds).c_str());
    for (const Edit& edit : Edits(entries)) {
      std::vector<std::string> edited_lines = base_lines;
      edit.apply(edited_lines);
      WriteLines(edited_path, edited_lines);
      edited_lines = {};
      std::vector<double> diffs, makes, readers, wholes;
      std::optional<BlockList> edited;
      size_t delta_lines = 0;
      for (int run = 0; run < 3; ++run) {
        Clock::time_point start = Clock::now();
        std::optional<ListFileVersion> before =
            ListFileVersion::Open(base_path, *base_state);
        std::optional<ListFileVersion> after = ListFileVersion::Open(
            edited_path, *pipkin::StatListFile(edited_path));
        std::optional<ListEdit> found =
            before && after
                ? DiffListFiles(*before, *after, kMostEditedLines, &*index)
                : std::nullopt;
        diffs.push_back(SecondsSince(start));
        start = Clock::now();
        std::optional<ListDelta> delta;
        if (found) {
          delta = ListDelta::Make(
              *found,
              [&](const std::function<void(std::string_view)>& take) {
                return pipkin::ReadEveryListLine(after->path(), {}, take);
              },
              kMostDeltaLines,
              [](const std::function<void(std::string_view)>&) { return true; },
              &*index);
        }
        if (!delta) {
          std::printf("  %-10zu %-36s (no delta: the whole is compiled)\n",
                      entries, edit.name.c_str());
          break;
        }
        edited = BlockList::Edited(
            *base, std::make_shared<ListDelta>(std::move(*delta)));
        makes.push_back(SecondsSince(start));
        const ListDelta& made = *edited->delta();
        delta_lines = made.lines().size();
        start = Clock::now();
        std::optional<ListDelta> again =
            ListDelta::FromParts(made.lines(), made.hosts(), made.others());
        readers.push_back(SecondsSince(start));

        start = Clock::now();
        std::optional<BlockList> whole =
            CompileAndMap(edited_path, dir + "/edited.image");
        wholes.push_back(SecondsSince(start));
        // Both answer alike, or the row says so.
        for (const std::string& address : addresses) {
          if (whole &&
              whole->IsBlocked(address) != edited->IsBlocked(address)) {
            std::printf("  ANSWERS DIFFER on %s\n", address.c_str());
            break;
          }
        }
      }
      if (!edited || makes.size() < 3) continue;
      for (auto* times : {&diffs, &makes, &readers, &wholes}) {
        std::sort(times->begin(), times->end());
      }
      double in_force = diffs[1] + makes[1];
      char ratio[16];
      std::snprintf(ratio, sizeof ratio, "%.3f",
                    wholes[1] > 0 ? in_force / wholes[1] : 0.0);
      std::printf("  %-10zu %-36s %7zu %9s %9s %10s %9s %10s %7s %10s %10s\n",
                  entries, edit.name.c_str(), delta_lines, Ms(diffs[1]).c_str(),
                  Ms(makes[1]).c_str(), Ms(in_force).c_str(),
                  Ms(readers[1]).c_str(), Ms(wholes[1]).c_str(), ratio,
                  Micro(base_check).c_str(),
                  Micro(MedianCheckNs(*edited, addresses)).c_str());
      std::fflush(stdout);
    }
    MeasureOwner(dir, entries, base_lines, addresses);
  }
  std::printf(
      "  Target: an edit of up to 1,000 lines in force in <= 50 ms at any "
      "list size, no check waiting over 150 ms meanwhile; \"ratio\": in "
      "force / whole.\n");
  std::filesystem::remove_all(dir);
  return 0;
}
