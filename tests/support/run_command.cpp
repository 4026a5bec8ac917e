/*
 * Runs a program to its end with a prepared input, environment and directory, and collects its
 * exit status and both output streams. The call blocks its thread without running the test's main
 * loop, so a command that needs an HttpServer on that loop would wait for it in vain.
 */
#include "support/run_command.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pipkin::testing {
namespace {

// Takes over the caller's reference and drops it. Null gives an empty string, and zero bytes are
// kept.
std::string BytesText(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  std::string text(static_cast<const char*>(data), size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace

CommandRun RunCommand(const std::vector<std::string>& argv,
                      const CommandSetup& setup) {
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  // GIO finds the end of the arguments by this null. The other pointers borrow from argv, which
  // outlives the spawn.
  args.push_back(nullptr);
  TempDir input_dir;
  std::string input_path = input_dir.Path("input");
  // Written even when the input is empty, so the command then meets end of file at once.
  WriteBytes(input_path, setup.input);
  CommandRun run;
  GError* error = nullptr;
  GSubprocessLauncher* launcher =
      g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
          G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_set_stdin_file_path(launcher, input_path.c_str());
  for (const auto& [name, value] : setup.environment) {
    g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  }
  // Done after the settings, so a name in both lists ends up unset.
  for (const std::string& name : setup.unset_environment) {
    g_subprocess_launcher_unsetenv(launcher, name.c_str());
  }
  if (!setup.working_directory.empty()) {
    g_subprocess_launcher_set_cwd(launcher, setup.working_directory.c_str());
  }
  GSubprocess* process =
      g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!process) {
    // The failure is recorded without throwing, and the caller gets exit_status -1 and empty
    // output.
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
    g_error_free(error);
    return run;
  }
  GBytes* stdout_bytes = nullptr;
  GBytes* stderr_bytes = nullptr;
  // Reads both pipes together, so a command that fills one cannot stall while the other is being
  // read.
  if (!g_subprocess_communicate(process, nullptr, nullptr, &stdout_bytes,
                                &stderr_bytes, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  run.out = BytesText(stdout_bytes);
  run.err = BytesText(stderr_bytes);
  // A command that exits with 3 gives 3; one killed by a signal keeps the -1.
  if (g_subprocess_get_if_exited(process)) {
    run.exit_status = g_subprocess_get_exit_status(process);
  }
  g_object_unref(process);
  return run;
}

}  // namespace pipkin::testing
