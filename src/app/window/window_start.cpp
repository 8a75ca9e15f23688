/*
 * Reports a platform that Qt started without a screen, naming it in the reason.
 */
#include "window_start.h"

#include <QGuiApplication>

namespace kv::app {

std::optional<std::string> MissingScreen() {
  if (!QGuiApplication::screens().isEmpty()) return std::nullopt;
  return "Qt's platform " + QGuiApplication::platformName().toStdString() + " has no screen";
}

}  // namespace kv::app
