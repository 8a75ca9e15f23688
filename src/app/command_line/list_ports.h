#pragma once
// --list-ports: what each port number leads to, and whether it can be used.

namespace kv::app {

// Prints the report and returns the exit code.
int ListPorts();

}  // namespace kv::app
