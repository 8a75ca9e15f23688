#pragma once
// --check: both image files read as their phases would, without an
// instrument.
#include "command_line_options.h"
#include "exit_codes.h"

namespace kv::app {

// Prints what each file holds, or what would stop a run; returns the exit
// code.
int CheckImages(const CommandLineOptions& options);

}  // namespace kv::app
