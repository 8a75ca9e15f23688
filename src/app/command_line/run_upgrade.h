#pragma once
// --run and --identify: one whole upgrade on a console, with the window's engine, serial
// port, texts and timeouts.
#include <string>
#include <vector>

#include "command_line_options.h"
#include "exit_codes.h"

namespace kv::app {

// Runs the upgrade (or, for --identify, the identification) and returns the
// exit code of how it ended. `arguments` are the command line's, for the
// trace. Needs a QCoreApplication.
int RunUpgrade(const CommandLineOptions& options, const std::vector<std::string>& arguments);

// A usage error of a command line that asked for JSON: the one line a
// script then reads, an "outcome" with exit code 2.
void PrintJsonUsageError(const std::string& error);

}  // namespace kv::app
