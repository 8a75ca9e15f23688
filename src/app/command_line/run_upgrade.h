#pragma once
// --run: one whole upgrade on a console, with the window's engine, serial
// port, texts and timeouts.
#include "command_line_options.h"

namespace kv::app {

// Runs the upgrade and returns the exit code of how it ended. Needs a
// QCoreApplication.
int RunUpgrade(const CommandLineOptions& options);

}  // namespace kv::app
