#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "kvsim/sim_options.h"

namespace kvsim {

// What kv7143-sim is asked to do: the instrument's options and what to do around it.
struct CommandLine {
  SimOptions sim;
  std::string appOut;         // application memory as a contiguous binary, written at exit
  std::string dataOut;        // data memory likewise
  std::string transcriptOut;  // transcript text, written at exit
  bool summary = false;       // summary on stdout at exit
  bool exitAfterReset = false;
  std::optional<std::chrono::milliseconds> timeout;
  bool help = false;
};

// `args` without the program name. Throws std::invalid_argument with a message for the user.
CommandLine ParseCommandLine(std::span<const char* const> args);
std::string UsageText();

}  // namespace kvsim
