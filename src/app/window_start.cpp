/*
 * Checks the environment for a display, and turns Qt's fatal message into a text on stderr and a
 * chosen exit code while a PlatformFailureExit is active. Its constructor leaves the text, the
 * code and the earlier handler in file-wide variables, because a Qt message handler is a plain
 * function that gets no object passed to it.
 */
#include "window_start.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kv::app {
namespace {

std::string failureText;
int failureExitCode = 0;
QtMessageHandler previousHandler = nullptr;

// A variable set to an empty string counts as not named.
bool Named(const char* variable) { return !qEnvironmentVariableIsEmpty(variable); }

void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (previousHandler) previousHandler(type, context, message);
    return;
  }
  // Qt's own words here would advise reinstalling; its warnings above say
  // what it could not reach.
  std::fprintf(stderr, "kv7143-upgrade: the window cannot open: %s\n%s",
               "Qt found no display it could use", failureText.c_str());
  std::fflush(stderr);
  // Half-made Qt objects are not to be destroyed.
  std::_Exit(failureExitCode);
}

}  // namespace

std::optional<std::string> MissingDisplay() {
#if defined(__unix__) && !defined(__APPLE__)
  if (Named("QT_QPA_PLATFORM") || Named("DISPLAY") || Named("WAYLAND_DISPLAY")) {
    return std::nullopt;
  }
  return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
#else
  return std::nullopt;
#endif
}

PlatformFailureExit::PlatformFailureExit(std::string text, int exitCode) {
#ifndef _WIN32
  failureText = std::move(text);
  failureExitCode = exitCode;
  previousHandler = qInstallMessageHandler(ExitOnFatal);
  active_ = true;
#else
  (void)text;
  (void)exitCode;
#endif
}

void PlatformFailureExit::End() {
  // Lets the destructor follow an explicit End() without installing the earlier handler a second
  // time.
  if (!active_) return;
  qInstallMessageHandler(previousHandler);
  active_ = false;
}

}  // namespace kv::app
