#pragma once
// Starting the window where none can open. Qt aborts when it finds no
// platform to show a window on (a Linux session without a display, a display
// it cannot reach); the program instead says what is missing and how to work
// without a window, and ends with the usage error's exit code. A platform
// piece: window_start_posix.cpp with Linux's display in window_start_linux.cpp,
// window_start_windows.cpp; window_start.cpp holds what they share.
#include <optional>
#include <string>

namespace kv::app {

// Why no window can open here, known before Qt tries: on X11 and Wayland
// systems, no display named and no Qt platform chosen. nullopt elsewhere and
// whenever Qt may try.
std::optional<std::string> MissingDisplay();

// Why the window cannot open although Qt started its platform: one without a
// screen (linuxfb without a framebuffer, say), where Qt would abort at the
// window's first showing. nullopt when there is a screen. Needs the
// QApplication; nothing of the window is to be made (its trace opened) before.
std::optional<std::string> MissingScreen();

// From construction until End(), a failure of Qt to start its platform ends
// the program: `text` and Qt's reason on stderr, then `exitCode`. For the
// construction of the QApplication and the window's first showing. Windows
// keeps Qt's own message box.
class PlatformFailureExit {
 public:
  PlatformFailureExit(std::string text, int exitCode);
  ~PlatformFailureExit() { End(); }
  PlatformFailureExit(const PlatformFailureExit&) = delete;
  PlatformFailureExit& operator=(const PlatformFailureExit&) = delete;

  void End();

 private:
  bool active_ = false;
};

}  // namespace kv::app
