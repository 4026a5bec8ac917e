#ifndef PIPKIN_BASE_COMMAND_LINE_H_
#define PIPKIN_BASE_COMMAND_LINE_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pipkin {

// A command's arguments read against the options it knows. Every command
// also knows "--help" and "--version"; "--" ends the options, so that an
// operand may look like one.
struct CommandLine {
  std::vector<std::string> options;  // as given, in order
  std::vector<std::string> operands;
  // The one line that tells what is wrong with the arguments, without the
  // command's name; empty when nothing is.
  std::string error;

  bool Has(std::string_view option) const;
  // Whether the command answers at once, whatever its operands.
  bool AsksHelpOrVersion() const;
};

CommandLine ReadCommandLine(int argc, const char* const* argv,
                            std::initializer_list<std::string_view> options);

// What a command does before anything else: prints `help` or its version
// for "--help" or "--version", or the error and a pointer to "--help" for
// arguments it does not take. Gives the exit status then, nothing when the
// command goes on: 0, 1 when standard output cannot be written, 2 for
// wrong arguments.
std::optional<int> AnswerCommandLine(const char* command,
                                     const CommandLine& command_line,
                                     std::string_view help);

}  // namespace pipkin

#endif  // PIPKIN_BASE_COMMAND_LINE_H_
