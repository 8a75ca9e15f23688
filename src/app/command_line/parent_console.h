#pragma once
// The console the command line writes to. On Windows the program is built as
// a window program, so that no console opens behind the window; it therefore
// starts without one, and the command line borrows the console of the shell
// that started it. A platform piece: parent_console.cpp holds the POSIX and
// Windows branches side by side.
#include <cstdio>

namespace kv::app {

// Windows: connects stdout and stderr to the console of the starting process
// where they lead nowhere; a stream the starter redirected to a file or a
// pipe is left alone. POSIX: nothing to do.
void UseParentConsole();

// POSIX: a write to a pipe whose reader has gone fails (EPIPE) instead of
// killing the process with SIGPIPE. Windows: nothing to do.
void IgnoreClosedOutput();

// Whether `stream` is a terminal, where a progress bar may redraw its line.
bool IsTerminal(std::FILE* stream);

}  // namespace kv::app
