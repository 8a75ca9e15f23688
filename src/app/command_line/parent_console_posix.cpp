/*
 * Answers the console questions on POSIX from the C library's own streams and calls, with no
 * console to borrow.
 */
#include "parent_console.h"

#include <unistd.h>

#include <csignal>

namespace kv::app {

bool UseParentConsole() { return true; }

void ReportWithoutConsole(const std::string& text) { std::fputs(text.c_str(), stderr); }

void IgnoreClosedOutput() { std::signal(SIGPIPE, SIG_IGN); }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

}  // namespace kv::app
