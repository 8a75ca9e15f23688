#pragma once
// Whether a terminal takes the control sequences that move the cursor up and
// clear what is below it ("\x1b[2A", "\x1b[J"), as a board of several ports
// redrawn in place needs. Windows consoles take them once asked to. A
// platform piece: terminal_control_posix.cpp, terminal_control_windows.cpp.
#include <cstdio>

namespace kv::app {

// For a `stream` that is a terminal: true when it takes them (now).
bool TerminalMovesCursor(std::FILE* stream);

}  // namespace kv::app
