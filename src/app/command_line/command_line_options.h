#pragma once
// The command line: what the user asked for, or why the words make no sense.
// With no action the window opens, as with no arguments at all. The words
// follow GNU habits: long options with "=VALUE" or a separate value, short
// ones that may be combined (-qh), "--" ending the options, and no option
// given twice.
#include <optional>
#include <string>
#include <vector>

#include "port_map.h"

namespace kv::app {

struct CommandLineOptions {
  enum class Action { Window, Help, Version, ListPorts, Check, Run, Identify };
  Action action = Action::Window;
  // --port, with --run and --identify: a number 1 to 8 of the port map, or
  // (portDevice) a device named directly.
  int port = 0;
  std::string portDevice;
  std::string imageDirectory;  // --images; empty: the executable's directory
  std::string tracePath;       // --trace; empty: none
  bool quiet = false;          // --quiet, with --run and --identify: messages only
  bool json = false;           // --json, with --list-ports and --check
};

struct ParsedCommandLine {
  std::optional<CommandLineOptions> options;
  std::string error;  // one line, naming the word at fault, when options is empty
};

// `arguments` without the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The forms of the command line, for a usage error.
std::string UsageText();
// The text of --help: the forms, the options, how port numbers lead to
// devices under `ports`, and the exit codes.
std::string HelpText(const serial::PortMap& ports);

}  // namespace kv::app
