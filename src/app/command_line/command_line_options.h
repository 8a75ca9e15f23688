#pragma once
// The command line: what the user asked for, or why the words make no sense.
// With no action the window opens, as with no arguments at all. The words
// follow GNU habits: long options with "=VALUE" or a separate value, short
// ones that may be combined (-qh), "--" ending the options, and no option
// given twice but --port, once per instrument.
#include <optional>
#include <string>
#include <vector>

#include "port_map.h"

namespace kv::app {

// One --port: a number 1 to 8 of the port map, a device named directly, or
// an adapter named by its USB serial number ("serial:FT5XK2AB").
struct PortChoice {
  int number = 0;
  std::string device;
  std::string serialNumber;
  std::string word;  // as the user wrote it

  bool operator==(const PortChoice&) const = default;
};

struct CommandLineOptions {
  enum class Action { Window, Help, Version, ListPorts, Check, Run, Identify };
  Action action = Action::Window;
  // --port, with --run and --identify, once per instrument, in the order given.
  std::vector<PortChoice> ports;
  std::string imageDirectory;  // --images; empty: the executable's directory
  std::string tracePath;       // --trace; empty: none
  bool quiet = false;          // --quiet, with --run and --identify: messages only
  bool json = false;           // --json: JSON on stdout
  bool verify = false;         // --verify, with --run: the new software must answer
  int waitSeconds = 0;         // --wait, with --run and --identify: 0 is no wait
  std::string logPath;         // --log, with --run and --identify; empty: none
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
