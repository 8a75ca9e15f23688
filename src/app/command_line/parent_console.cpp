/*
 * Lends the command line a console: on Windows it attaches to the parent process's console and
 * reopens the streams that lead nowhere, while on POSIX the streams are used as they are.
 */
#include "parent_console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

namespace kv::app {

#ifdef _WIN32

namespace {

bool LeadsSomewhere(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void UseParentConsole() {
  // Both streams are looked at before attaching, because AttachConsole can set the standard
  // handles itself, and a redirected stream could then no longer be told from an empty one.
  const bool outputRedirected = LeadsSomewhere(STD_OUTPUT_HANDLE);
  const bool errorRedirected = LeadsSomewhere(STD_ERROR_HANDLE);
  if (outputRedirected && errorRedirected) return;
  // Started from Explorer there is no console to borrow: the exit code is
  // all the starter gets.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::FILE* reopened = nullptr;
  if (!outputRedirected) freopen_s(&reopened, "CONOUT$", "w", stdout);
  if (!errorRedirected) freopen_s(&reopened, "CONOUT$", "w", stderr);
}

void IgnoreClosedOutput() {}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

#else

void UseParentConsole() {}

void IgnoreClosedOutput() { std::signal(SIGPIPE, SIG_IGN); }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

#endif

}  // namespace kv::app
