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

}  // namespace kv::app
