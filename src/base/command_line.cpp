/*
 * Sorts a command's arguments into options and operands, then answers those that end the run
 * early. ReadCommandLine() prints nothing and leaves a mistake in the error field, where a caller
 * may put its own before AnswerCommandLine() reports it. An error wins over "--help" given beside
 * it.
 */
#include "base/command_line.h"

#include <algorithm>
#include <cstdio>

#include "base/version.h"

namespace pipkin {
namespace {

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";

}  // namespace

bool CommandLine::Has(std::string_view option) const {
  return std::find(options.begin(), options.end(), option) != options.end();
}

bool CommandLine::AsksHelpOrVersion() const {
  return Has(kHelp) || Has(kVersion);
}

CommandLine ReadCommandLine(int argc, const char* const* argv,
                            std::initializer_list<std::string_view> options) {
  CommandLine read;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    // An empty argument is an operand too: the size test comes first, so argument[0] is read only
    // from two characters up.
    std::string_view argument = argv[i];
    // A lone "-" names standard input by custom: an operand.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      read.operands.emplace_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == kHelp || argument == kVersion ||
               std::find(options.begin(), options.end(), argument) !=
                   options.end()) {
      read.options.emplace_back(argument);
    } else if (read.error.empty()) {
      // Reading goes on, but the first unknown option stays the one told: "-a -b" reports '-a'.
      read.error = "unknown option '" + std::string(argument) + "'";
    }
  }
  return read;
}

std::optional<int> AnswerCommandLine(const char* command,
                                     const CommandLine& command_line,
                                     std::string_view help) {
  if (!command_line.error.empty()) {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", command,
                 command_line.error.c_str(), command);
    return 2;
  }
  // The first of the two given answers.
  for (const std::string& option : command_line.options) {
    if (option == kHelp) {
      std::fwrite(help.data(), 1, help.size(), stdout);
    } else if (option == kVersion) {
      std::printf("%s (Pipkin) %s\n", command, PipkinVersion());
    } else {
      continue;
    }
    // Output is buffered, so a full disk may show only at the flush; ferror() catches a write that
    // failed earlier.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace pipkin
