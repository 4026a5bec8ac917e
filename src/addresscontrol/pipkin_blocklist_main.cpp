// pipkin-blocklist LISTFILE: tells, for every address read from standard
// input, whether the block list LISTFILE blocks it, so that a parent can try
// a list before the child meets it.
// pipkin-blocklist --summary LISTFILE: tells how the lines of the list were
// read, with the first few of each kind, and why Pipkin would not use the
// list, if it would not.

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "addresscontrol/block_list.h"
#include "addresscontrol/compiled_list_cache.h"
#include "base/command_line.h"
#include "storage/regular_file.h"

namespace {

constexpr char kCommand[] = "pipkin-blocklist";
constexpr char kSummary[] = "--summary";
constexpr char kHelp[] =
    "Usage: pipkin-blocklist [OPTION]... LISTFILE < ADDRESSES\n"
    "Tells for each address read from standard input, one a line, whether\n"
    "the Pipkin block list LISTFILE blocks it.\n"
    "\n"
    "  --summary  read no addresses: tell how the lines of LISTFILE were\n"
    "             read, with the first few of each kind\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end the options, for a LISTFILE whose name begins with -\n";

// One list, unless the answer is help or the version.
pipkin::CommandLine ReadArguments(int argc, char** argv) {
  pipkin::CommandLine read = pipkin::ReadCommandLine(argc, argv, {kSummary});
  if (!read.error.empty() || read.AsksHelpOrVersion()) return read;
  if (read.operands.empty()) {
    read.error = read.Has(kSummary)
                     ? std::string(kSummary) + " needs a LISTFILE"
                     : "no LISTFILE given";
  } else if (read.operands.size() > 1) {
    read.error = "one LISTFILE only, not also '" + read.operands[1] + "'";
  }
  return read;
}

// The matcher reads a missing file as an empty list, which suits the
// browser; here a mistyped name must be told apart from a list that blocks
// nothing. A FIFO or a device is not waited on nor read.
bool CheckReadable(const char* path) {
  pipkin::RegularFile file = pipkin::RegularFile::Open(path);
  if (file.status() == pipkin::ReadStatus::kRead) return true;
  std::string reason = file.status() == pipkin::ReadStatus::kMissing
                           ? std::strerror(ENOENT)
                           : file.reason();
  std::fprintf(stderr, "pipkin-blocklist: cannot read %s: %s\n", path,
               reason.c_str());
  return false;
}

// The list as Pipkin would use it.
struct ToolList {
  std::optional<pipkin::BlockList> list;  // none: every address is blocked
  std::string problem;                    // why none, as Pipkin says it
};

ToolList Refused(const std::string& path,
                 const pipkin::CompiledListResult& result) {
  switch (result.status) {
    case pipkin::CompiledListStatus::kListUnreadable:
      return {std::nullopt, pipkin::DescribeUnreadable(path, result.problem)};
    case pipkin::CompiledListStatus::kOverBudget:
      return {std::nullopt, path + " cannot be used: " + result.problem};
    default:
      return {std::nullopt, "out of memory while compiling " + path};
  }
}

// A list tried again and again is compiled once: its image is kept in the
// user's cache, where the browser finds it too, and the next run maps it.
// Where no image can be kept, the list is compiled for this run alone.
ToolList LoadList(const std::string& path) {
  std::optional<pipkin::ListFileState> state = pipkin::StatListFile(path);
  if (state && state->IsRegular()) {
    std::string directory = pipkin::CompiledListDirectory();
    if (g_mkdir_with_parents(directory.c_str(), 0700) == 0) {
      pipkin::CompiledListCache cache(path, directory);
      if (std::optional<pipkin::BlockList> mapped = cache.Map(*state)) {
        return {std::move(mapped), {}};
      }
      pipkin::CompiledListResult compiled = cache.Compile(*state);
      if (compiled.list) return {std::move(compiled.list), {}};
      if (compiled.status != pipkin::CompiledListStatus::kWriteFailed &&
          compiled.status != pipkin::CompiledListStatus::kListChanged) {
        return Refused(path, compiled);
      }
    }
  }
  pipkin::CompiledListResult in_memory = pipkin::CompileListInMemory(path);
  if (in_memory.list) return {std::move(in_memory.list), {}};
  return Refused(path, in_memory);
}

// A line as shown in the summary: a keyword line of megabytes is cut, at a
// character's boundary.
std::string Shown(std::string_view line) {
  constexpr size_t kWidth = 72;
  if (line.size() <= kWidth) return std::string(line);
  size_t cut = kWidth;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return std::string(line.substr(0, cut)) + "... (" +
         std::to_string(line.size()) + " bytes)";
}

int Summarize(const char* path) {
  std::optional<pipkin::BlockListSummary> summary =
      pipkin::SummarizeBlockList(path, 5);
  if (!summary) {
    std::fprintf(stderr, "pipkin-blocklist: cannot read %s\n", path);
    return 2;
  }
  struct Row {
    const char* name;
    const pipkin::BlockListSummary::Kind& kind;
  };
  const Row rows[] = {{"hosts", summary->hosts},
                      {"patterns", summary->patterns},
                      {"exceptions", summary->exceptions},
                      {"keywords", summary->keywords},
                      {"left out", summary->left_out}};
  for (const Row& row : rows) {
    std::cout << row.name << ": " << row.kind.count << '\n';
    for (const std::string& line : row.kind.first) {
      std::cout << "  " << Shown(line) << '\n';
    }
  }
  std::cout << "empty lines: " << summary->empty_lines << '\n';
  ToolList list = LoadList(path);
  if (!list.problem.empty()) {
    std::cout << "problem: " << list.problem
              << "; Pipkin blocks every address\n";
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  pipkin::CommandLine arguments = ReadArguments(argc, argv);
  if (std::optional<int> status =
          pipkin::AnswerCommandLine(kCommand, arguments, kHelp)) {
    return *status;
  }
  const char* list_path = arguments.operands[0].c_str();
  if (!CheckReadable(list_path)) return 2;
  if (arguments.Has(kSummary)) return Summarize(list_path);
  ToolList list = LoadList(list_path);
  if (!list.problem.empty()) {
    std::fprintf(stderr, "pipkin-blocklist: %s: Pipkin blocks every address\n",
                 list.problem.c_str());
  }

  std::ios::sync_with_stdio(false);
  // A parent typing addresses wants each answer at once; a piped file is
  // answered in one go.
  bool interactive = isatty(STDIN_FILENO);
  std::cin.tie(interactive ? &std::cout : nullptr);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool blocked = !list.list || list.list->IsBlocked(line);
    std::cout << (blocked ? "blocked\t" : "allowed\t") << line << '\n';
    if (interactive) std::cout.flush();
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
