#pragma once
// What both front ends share: the serial port, the response timer and the
// upgrade engine, wired together as the engine expects, with an optional
// trace of the dialogue. The window and the command line each add only how
// they show a run and how the user starts and stops it. The session owns the
// image directory and the trace; it calls the engine, never writes its fields.
#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com_port.h"
#include "com_port_link.h"
#include "dialogue_trace.h"
#include "port_map.h"
#include "qt_response_timer.h"
#include "traced_links.h"
#include "upgrade_engine.h"
#include "upgrade_window.h"

namespace kv::app {

class UpgradeSession {
 public:
  // `front` shows the run; the image files are read from `imageDirectory`.
  // The port and the timer become children of `owner`, named "SerialPort"
  // and "CommTimer".
  UpgradeSession(serial::PortMap ports, std::string imageDirectory, upgrade::UpgradeWindow& front,
                 QObject* owner);
  ~UpgradeSession();  // stops notifications and closes the port
  UpgradeSession(const UpgradeSession&) = delete;
  UpgradeSession& operator=(const UpgradeSession&) = delete;

  // What a trace must never overwrite: the image files of `imageDirectory`
  // and the devices of `ports`.
  static std::vector<std::string> Untouchable(const std::string& imageDirectory,
                                              const serial::PortMap& ports);
  // From now on every byte, state, status and message goes to `path`, under
  // a header naming the command (`arguments`, the program's name left out).
  // Empty when the trace is on; otherwise why `path` cannot take it (nothing
  // is then opened or changed). See trace_file.h for what is refused.
  std::string TraceTo(const std::string& path, const std::vector<std::string>& untouchable,
                      const std::vector<std::string>& arguments);
  bool Tracing() const { return trace_ != nullptr; }
  // Header lines of the trace: any "key value". Each upgrade run adds a line
  // per image file with the size and SHA-256 of the bytes it sends.
  void TraceHeader(std::string_view key, std::string_view value);
  // A line for the trace, if there is one.
  void Note(std::string_view what, std::string_view text);
  // The trace's last line; then the trace is closed. Returns why the trace
  // is incomplete, or empty when it is whole (or there is none).
  std::string EndTrace(std::string_view outcome);

  // Receives what escapes the engine's handlers (a port that fails, say).
  std::function<void(std::exception_ptr)> onHandlerError;

  // The user's Start, or the Cancel of the run in progress.
  void ProgramButtonClick();
  // Starts a run that only identifies the instrument (see the engine's).
  void Identify();
  // The engine's, with what they show traced at once.
  void ConnectFirstPort();
  void ConnectResetClick();

  // Where the image files are read from.
  const std::string& ImageDirectory() const { return engine_.ImageDirectory(); }

  serial::ComPort& Port() { return *port_; }
  QTimer& Timer() { return *timer_; }
  upgrade::UpgradeEngine& Engine() { return engine_; }
  const upgrade::UpgradeEngine& Engine() const { return engine_; }

 private:
  // Runs one event of the engine; what escapes goes to onHandlerError.
  template <typename Handler>
  void Handle(Handler&& handler);

  // In the order their lives need: each is made after, and goes before,
  // what it uses. The port and the timer belong to `owner`, which outlives
  // the session; the trace reads the engine's state up to its last line.
  QTimer* timer_;
  serial::ComPort* port_;
  DialogueTrace* tracing_ = nullptr;  // what the traced links look at
  ComPortLink portLink_;
  QtResponseTimer timerLink_;
  TracedPort tracedPort_;
  TracedTimer tracedTimer_;
  TracedWindow tracedWindow_;
  upgrade::UpgradeEngine engine_;
  std::unique_ptr<DialogueTrace> trace_;
};

}  // namespace kv::app
