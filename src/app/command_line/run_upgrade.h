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

}  // namespace kv::app
