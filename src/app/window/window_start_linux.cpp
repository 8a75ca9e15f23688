#include "window_start.h"

#include <QtGlobal>

namespace kv::app {
namespace {

bool Named(const char* variable) { return !qEnvironmentVariableIsEmpty(variable); }

}  // namespace

// Linux shows windows through X11 or Wayland, which Qt finds through DISPLAY
// and WAYLAND_DISPLAY; a Qt platform chosen in QT_QPA_PLATFORM may need neither.
std::optional<std::string> MissingDisplay() {
  if (Named("QT_QPA_PLATFORM") || Named("DISPLAY") || Named("WAYLAND_DISPLAY")) {
    return std::nullopt;
  }
  return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

}  // namespace kv::app
