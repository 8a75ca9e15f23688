#pragma once
// The console the command line writes to. On Windows the program is built as
// a window program, so that no console opens behind the window; it therefore
// starts without one, and the command line borrows the console of the shell
// that started it. A platform piece: parent_console_posix.cpp,
// parent_console_windows.cpp.
#include <cstdio>
#include <string>

namespace kv::app {

// Windows: connects stdout and stderr to the console of the starting process
// where they lead nowhere, and has that console show UTF-8 (the program's
// text, paths included) until the program ends; a stream the starter
// redirected to a file or a pipe is left alone. Returns whether stderr leads
// anywhere now: false when the program was started without a console and
// without redirection (from Explorer, a shortcut, a file dropped on it).
// POSIX: nothing to do, true.
bool UseParentConsole();

// Tells `text` to a user who has no console to read stderr on: a message box
// on Windows; stderr elsewhere.
void ReportWithoutConsole(const std::string& text);

// POSIX: a write to a pipe whose reader has gone fails (EPIPE) instead of
// killing the process with SIGPIPE. Windows: nothing to do.
void IgnoreClosedOutput();

// Whether `stream` is a terminal, where a progress bar may redraw its line.
bool IsTerminal(std::FILE* stream);

}  // namespace kv::app
