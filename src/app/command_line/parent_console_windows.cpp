#include "parent_console.h"

#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "native_paths.h"

namespace kv::app {
namespace {

bool LeadsSomewhere(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The console is the starting shell's: it gets its code page back when the
// program ends.
UINT shellOutputCodePage = 0;

void RestoreShellCodePage() {
  // What is still buffered was written as UTF-8.
  std::fflush(stdout);
  std::fflush(stderr);
  if (shellOutputCodePage != 0) SetConsoleOutputCP(shellOutputCodePage);
}

}  // namespace

bool UseParentConsole() {
  const bool outputRedirected = LeadsSomewhere(STD_OUTPUT_HANDLE);
  const bool errorRedirected = LeadsSomewhere(STD_ERROR_HANDLE);
  if (outputRedirected && errorRedirected) return true;
  // Started from Explorer there is no console to borrow: the exit code is
  // all the starter gets.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return errorRedirected;
  std::FILE* reopened = nullptr;
  if (!outputRedirected) freopen_s(&reopened, "CONOUT$", "w", stdout);
  if (!errorRedirected) freopen_s(&reopened, "CONOUT$", "w", stderr);
  // The console shows the program's UTF-8 as it is, not in the shell's
  // ANSI or OEM code page.
  const UINT codePage = GetConsoleOutputCP();
  if (codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    shellOutputCodePage = codePage;
    std::atexit(RestoreShellCodePage);
  }
  return true;
}

void ReportWithoutConsole(const std::string& text) {
  // From UTF-8 to the system's wide characters, as a path is.
  MessageBoxW(nullptr, NativePath(text).c_str(), L"kv7143-upgrade", MB_OK | MB_ICONERROR);
}

void IgnoreClosedOutput() {}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace kv::app
