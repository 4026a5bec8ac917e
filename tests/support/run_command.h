#ifndef PIPKIN_TESTS_SUPPORT_RUN_COMMAND_H_
#define PIPKIN_TESTS_SUPPORT_RUN_COMMAND_H_

#include <string>
#include <utility>
#include <vector>

namespace pipkin::testing {

struct CommandRun {
  int exit_status = -1;  // -1 when it did not exit by itself
  std::string out;
  std::string err;
};

struct CommandSetup {
  // Standard input, from a file: a command that ends before reading it
  // leaves no pipe to fail the run.
  std::string input;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> unset_environment;
  std::string working_directory;  // the test's own when empty
};

// Runs `argv` (the program first) to its end and gives what it wrote. A
// command that cannot be started fails the test.
CommandRun RunCommand(const std::vector<std::string>& argv,
                      const CommandSetup& setup);

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_RUN_COMMAND_H_
