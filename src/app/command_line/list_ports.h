#pragma once
// --list-ports: what each port number leads to, and whether it can be used,
// from what the system knows without opening any device.
#include <string>
#include <vector>

#include "command_line_options.h"
#include "exit_codes.h"
#include "port_survey.h"

namespace kv::app {

// The JSON document --list-ports --json prints for `reports`, its fields as
// --help lists them (json_fields_help.h).
std::string PortsJson(const std::vector<serial::PortReport>& reports);

// Prints the report, as text or (options.json) as JSON, and returns the exit
// code.
int ListPorts(const CommandLineOptions& options);

}  // namespace kv::app
