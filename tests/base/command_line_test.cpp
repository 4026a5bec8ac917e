// The two commands' own options as a user at a terminal meets them, and the
// manual pages and packaging files that tell of them.
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::CommandRun;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Runs the two built programs as child processes and checks their exit status, standard output and
// standard error, then compares what they say with files in the source tree. The tests that start
// a program go through Invoke, which hands the child a fresh home and no display, and Manual reads
// the page that belongs to a command. The program paths and the source directory are macros that
// the build has to define. The tests share no state beyond the constants below, so they can run in
// any order.
struct Command {
  const char* name;
  const char* path;
};
constexpr Command kPipkin = {"pipkin", PIPKIN_PROGRAM};
constexpr Command kBlocklist = {"pipkin-blocklist", PIPKIN_BLOCKLIST_TOOL};
constexpr Command kCommands[] = {kPipkin, kBlocklist};

// With no display to open and a home of its own: an answer that needs
// neither comes all the same, and a window that starts by mistake cannot.
CommandRun Invoke(const Command& command, const std::vector<std::string>& args,
                  const std::string& input = "",
                  const std::string& working_directory = "") {
  // A new home for each call, so nothing that one run saves can change the answer of the next. It
  // is a local and stays in scope until RunCommand has returned.
  TempDir home;
  std::vector<std::string> argv = {command.path};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::CommandSetup setup;
  setup.input = input;
  // The XDG variables take precedence over the defaults below HOME. With HOME alone replaced,
  // values inherited from the session of whoever runs the tests would still lead the child to that
  // person's real files.
  setup.environment = {{"HOME", home.path().string()},
                       {"XDG_CONFIG_HOME", home.Path("config")},
                       {"XDG_DATA_HOME", home.Path("data")},
                       {"XDG_CACHE_HOME", home.Path("cache")}};
  // GTK can draw on X11 or on Wayland, so both names have to go.
  setup.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  setup.working_directory = working_directory;
  return testing::RunCommand(argv, setup);
}

std::string Manual(const Command& command) {
  return ReadBytes(std::string(PIPKIN_SOURCE_DIR) + "/man/" + command.name +
                   ".1");
}

TEST(CommandLineTest, HelpAndVersionAnswerWithoutADisplay) {
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    CommandRun help = Invoke(command, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // The space after the name matters: "pipkin" is also the start of "pipkin-blocklist", and
    // without it the usage line of the wrong program would pass.
    EXPECT_TRUE(
        help.out.starts_with(std::string("Usage: ") + command.name + " "))
        << help.out;
    EXPECT_EQ(help.err, "");

    CommandRun version = Invoke(command, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, std::string(command.name) + " (Pipkin) " +
                               PipkinVersion() + "\n");
    EXPECT_EQ(version.err, "");

    // The first of the two asked for.
    EXPECT_EQ(Invoke(command, {"--version", "--help"}).out, version.out);
    EXPECT_EQ(Invoke(command, {"--help", "--version"}).out, help.out);
  }
}

TEST(CommandLineTest, WhatACommandDoesNotTakeIsRefusedInOneLine) {
  struct Case {
    Command command;
    std::vector<std::string> args;
    std::string named;  // what the message must name
  };
  // The quotes are part of the expected text, so the argument must be shown whole: '--help=all',
  // not '--help'. The row with "--help" before "--bogus" demands that a bad option wins over an
  // earlier request for help. After "--", "--help" is a plain argument, which pipkin does not
  // take.
  const Case kCases[] = {
      {kPipkin, {"--bogus"}, "'--bogus'"},
      {kPipkin, {"-h"}, "'-h'"},
      {kPipkin, {"--help=all"}, "'--help=all'"},
      {kPipkin, {"--help", "--bogus"}, "'--bogus'"},
      {kPipkin, {"http://example.org/"}, "'http://example.org/'"},
      {kPipkin, {"--", "--help"}, "'--help'"},
      {kBlocklist, {"--bogus", "nosurf.txt"}, "'--bogus'"},
      {kBlocklist, {"--summary", "--bogus", "nosurf.txt"}, "'--bogus'"},
      {kBlocklist, {"-s", "nosurf.txt"}, "'-s'"},
      {kBlocklist, {"nosurf.txt", "other.txt"}, "'other.txt'"},
      {kBlocklist, {"--summary"}, "LISTFILE"},
      {kBlocklist, {}, "LISTFILE"},
  };
  for (const Case& c : kCases) {
    std::string shown = c.command.name;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    CommandRun run = Invoke(c.command, c.args);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(std::string(c.command.name) + ": "))
        << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    // One newline, and at the very end, together mean one complete line. "pipkin: a\nb" has one
    // newline too, but fails the second check.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
  }
}

TEST(CommandLineTest, PipkinWithNoArgumentsStartsTheWindow) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
    // A lone "--" ends the options and leaves no argument behind it, so it must act like an empty
    // command line.
    CommandRun run = Invoke(kPipkin, args);
    // There is no display to show it on.
    EXPECT_NE(run.exit_status, 0);
    // A refused command line also exits with a status other than 0. This text shows that the
    // program got past its arguments and tried to open a window.
    EXPECT_NE(run.err.find("cannot open display"), std::string::npos)
        << run.err;
  }
}

TEST(CommandLineTest, BlocklistReadsAListNamedLikeAnOptionAfterTheEnd) {
  TempDir dir;
  // The list is passed by its bare name from the working directory. An absolute path would begin
  // with a slash and could not be mistaken for an option.
  WriteBytes(dir.Path("--help"), "bad.com\r\n");
  CommandRun run =
      Invoke(kBlocklist, {"--", "--help"},
             "http://bad.com/\nhttp://good.org/\n", dir.path().string());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "blocked\thttp://bad.com/\nallowed\thttp://good.org/\n");
  EXPECT_EQ(run.err, "");
}

// The options in the command's help, and those in its manual page's
// OPTIONS section, are the same.
TEST(CommandLineTest, ManualPagesListTheOptionsTheHelpShows) {
  // Matches an option after exactly two spaces and followed by a space or the end of the line. An
  // option written as "--name=VALUE" would not be picked up.
  const std::regex help_option("^  (--?[a-z-]*)( |$)");
  // The manual writes a leading dash as "\-", so ".B \-\-help" yields "\-\-help", turned into
  // "--help" below. The match stops at a "\-" inside a name.
  const std::regex manual_option("^\\.BI? \"?((\\\\-)+[a-z-]*)");
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    std::set<std::string> in_help;
    std::istringstream help(Invoke(command, {"--help"}).out);
    std::smatch match;
    for (std::string line; std::getline(help, line);) {
      if (std::regex_search(line, match, help_option)) {
        in_help.insert(match[1]);
      }
    }
    EXPECT_TRUE(in_help.contains("--help"));
    EXPECT_TRUE(in_help.contains("--version"));

    // Each option is the tag of an indented paragraph (.TP) there.
    std::set<std::string> in_manual;
    std::istringstream manual(Manual(command));
    bool in_options = false;
    bool tag_next = false;
    for (std::string line; std::getline(manual, line);) {
      // Each section heading sets the flag anew, so tags in later sections are not taken for
      // options.
      if (line.starts_with(".SH")) in_options = line == ".SH OPTIONS";
      if (in_options && tag_next &&
          std::regex_search(line, match, manual_option)) {
        in_manual.insert(
            std::regex_replace(match[1].str(), std::regex("\\\\-"), "-"));
      }
      // Set after the check above, so that in the next round it tells of the line before. The tag
      // must directly follow a bare ".TP".
      tag_next = line == ".TP";
    }
    EXPECT_EQ(in_manual, in_help);
  }
}

// The packaging and the manual pages carry the version the programs were
// built with.
TEST(CommandLineTest, PackagingAndManualPagesCarryTheProjectVersion) {
  const std::string version = PipkinVersion();
  const std::string source = PIPKIN_SOURCE_DIR;
  std::string changelog = ReadBytes(source + "/debian/changelog");
  // A Debian changelog has its newest entry first. The closing bracket keeps "1.0" from matching
  // "1.0.1".
  EXPECT_TRUE(changelog.starts_with("pipkin (" + version + ")"))
      << changelog.substr(0, changelog.find('\n'));
  std::string metainfo =
      ReadBytes(source + "/desktop/org.moravik.Pipkin.metainfo.xml");
  // The space after the word skips the enclosing "<releases>" element.
  size_t release = metainfo.find("<release ");
  ASSERT_NE(release, std::string::npos);
  // Equal positions mean that the first version after this tag is the expected one, not one of an
  // older release further down.
  EXPECT_EQ(metainfo.find("version=\"" + version + "\"", release),
            metainfo.find("version=", release));
  for (const Command& command : kCommands) {
    std::string manual = Manual(command);
    std::string title = manual.substr(0, manual.find('\n'));
    EXPECT_NE(title.find("\"Pipkin " + version + "\""), std::string::npos)
        << title;
  }
}

}  // namespace
}  // namespace pipkin
