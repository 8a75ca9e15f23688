#pragma once
// The command-line front end: the same engine and serial layer as the
// window, for a bench PC with no display, a bench of several instruments, and
// support staff who need a trace. Like the window it only presents: it starts
// and cancels runs through the session, prints what the engine asks of a
// window, and turns how a run ended into the exit code.
#include <string>
#include <vector>

#include "command_line_options.h"
#include "exit_codes.h"

namespace kv::app {

// Runs what `options` asks for (anything but the window) and returns the
// process's exit code; `arguments` are the words they were read from. Needs a
// QCoreApplication.
int RunCommandLine(const CommandLineOptions& options, const std::vector<std::string>& arguments);

}  // namespace kv::app
