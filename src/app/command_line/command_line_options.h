#pragma once
// The command line: what the user asked for, or why the words make no sense.
// With no action the window opens, as with no arguments at all.
#include <optional>
#include <string>
#include <vector>

namespace kv::app {

struct CommandLineOptions {
  enum class Action { Window, Help, Version, ListPorts, Check, Run };
  Action action = Action::Window;
  int port = 0;                // --port, with --run: 1 to 8
  std::string imageDirectory;  // --images; empty: the executable's directory
  std::string tracePath;       // --trace; empty: none
  bool quiet = false;          // --quiet, with --run: messages only
  bool json = false;           // --json, with --list-ports or --check: one JSON document
};

struct ParsedCommandLine {
  std::optional<CommandLineOptions> options;
  std::string error;  // one line, naming the word at fault, when options is empty
};

// `arguments` without the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The forms of the command line, for a usage error.
std::string UsageText();
// The text of --help: the forms, the options and the exit codes.
std::string HelpText();

// The exit codes of the command line, one for each outcome a script must
// tell apart.
enum ExitCode : int {
  kExitProgrammed = 0,
  kExitInternalError = 1,
  kExitUsage = 2,
  kExitNotNeeded = 3,
  kExitRefused = 4,
  kExitNoConnection = 5,
  kExitImageProblem = 6,
  kExitInstrumentFailure = 7,
  kExitCancelled = 8,
};

}  // namespace kv::app
