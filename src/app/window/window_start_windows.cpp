/*
 * Reports no missing display and leaves Qt's message handling as it is.
 */
#include "window_start.h"

namespace kv::app {

std::optional<std::string> MissingDisplay() { return std::nullopt; }

PlatformFailureExit::PlatformFailureExit(std::string, int) {}

void PlatformFailureExit::End() {}

}  // namespace kv::app
