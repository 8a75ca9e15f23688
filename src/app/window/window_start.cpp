#include "window_start.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kv::app {

std::optional<std::string> MissingScreen() {
  if (!QGuiApplication::screens().isEmpty()) return std::nullopt;
  return "Qt's platform " + QGuiApplication::platformName().toStdString() + " has no screen";
}

#ifdef _WIN32

std::optional<std::string> MissingDisplay() { return std::nullopt; }

PlatformFailureExit::PlatformFailureExit(std::string, int) {}

void PlatformFailureExit::End() {}

#else

namespace {

std::string failureText;
int failureExitCode = 0;
QtMessageHandler previousHandler = nullptr;

bool Named(const char* variable) { return !qEnvironmentVariableIsEmpty(variable); }

void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    previousHandler(type, context, message);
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
#ifdef __APPLE__
  return std::nullopt;
#else
  if (Named("QT_QPA_PLATFORM") || Named("DISPLAY") || Named("WAYLAND_DISPLAY")) {
    return std::nullopt;
  }
  return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
#endif
}

PlatformFailureExit::PlatformFailureExit(std::string text, int exitCode) {
  failureText = std::move(text);
  failureExitCode = exitCode;
  // Qt gives its default handler back, never null.
  previousHandler = qInstallMessageHandler(ExitOnFatal);
  active_ = true;
}

void PlatformFailureExit::End() {
  if (!active_) return;
  qInstallMessageHandler(previousHandler);
  active_ = false;
}

#endif

}  // namespace kv::app
