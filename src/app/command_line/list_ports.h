#pragma once
// --list-ports: what each port number leads to, and whether it can be used,
// from what the system knows without opening any device.
#include "command_line_options.h"

namespace kv::app {

// Prints the report, as text or (options.json) as JSON, and returns the exit
// code.
int ListPorts(const CommandLineOptions& options);

}  // namespace kv::app
