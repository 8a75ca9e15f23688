/*
 * Wires port, timer and window to the engine through the traced links and runs the engine's
 * events. Timer ticks, port data and the user's clicks pass through Handle, which sends an
 * escaping exception to onHandlerError and closes the trace's event. TraceTo and EndTrace switch
 * tracing by setting and clearing tracing_, the pointer the links share, while trace_ owns the
 * object behind it.
 */
#include "upgrade_session.h"

#include <utility>

#include "dialogue_steps.h"
#include "image_file.h"
#include "session_inputs.h"
#include "trace_file.h"

namespace kv::app {

UpgradeSession::UpgradeSession(serial::PortMap ports, std::string imageDirectory,
                               upgrade::UpgradeWindow& front, QObject* owner)
    : timer_(new QTimer(owner)),
      port_(new serial::ComPort(std::move(ports), owner)),
      portLink_(*port_),
      timerLink_(*timer_),
      tracedPort_(portLink_, tracing_),
      tracedTimer_(timerLink_, tracing_),
      tracedWindow_(front, tracing_),
      engine_(tracedPort_, tracedTimer_, tracedWindow_) {
  engine_.SetImageDirectory(std::move(imageDirectory));
  timer_->setObjectName("CommTimer");
  timer_->setTimerType(Qt::PreciseTimer);
  port_->setObjectName("SerialPort");
  QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
    Handle([this] {
      // A tick while the engine is idle ends no wait, so it is not noted, though the engine still
      // receives it.
      if (tracing_ && engine_.UpgradeState != upgrade::usIdle) {
        tracing_->Note("event", "the wait is over");
      }
      engine_.CommTimerTimer();
    });
  });
  port_->OnTriggerAvail = [this](uint16_t count) {
    Handle([this, count] { engine_.SerialPortTriggerAvail(count); });
  };
  port_->OnHandlerError = [this](std::exception_ptr error) {
    // Looked up when an error arrives, so the front end may set onHandlerError after construction.
    if (onHandlerError) onHandlerError(error);
  };
}

UpgradeSession::~UpgradeSession() {
  // The port's notifications call into the engine; stop them before the
  // engine goes.
  port_->OnTriggerAvail = nullptr;
  port_->SetOpen(false);
}

std::vector<std::string> UpgradeSession::Untouchable(const std::string& imageDirectory,
                                                     const serial::PortMap& ports) {
  std::vector<std::string> paths;
  for (const upgrade::ImageProgramming* image : upgrade::kImageSteps) {
    const std::string path = image::JoinImagePath(imageDirectory, image->fileName);
    if (!path.empty()) paths.push_back(path);
  }
  for (int number = 1; number <= serial::PortMap::kPortCount; ++number) {
    // Numbers without a device are skipped.
    if (const auto device = ports.DevicePath(number)) paths.push_back(*device);
  }
  return paths;
}

std::string UpgradeSession::TraceTo(const std::string& path,
                                    const std::vector<std::string>& untouchable,
                                    const std::vector<std::string>& arguments) {
  TraceFileOpening opening = OpenTraceFile(path, untouchable);
  if (!opening.file) return opening.problem;
  trace_ = std::make_unique<DialogueTrace>(opening.file, path);
  trace_->currentState = [this] { return engine_.UpgradeState; };
  // The links see the trace only from here on, when its state callback is already in place.
  tracing_ = trace_.get();
  tracing_->Header("command", CommandText(arguments));
  return {};
}

void UpgradeSession::TraceHeader(std::string_view key, std::string_view value) {
  if (tracing_) tracing_->Header(key, value);
}

std::string UpgradeSession::EndTrace(std::string_view outcome) {
  if (!trace_) return {};
  trace_->Outcome(outcome);
  // The links are cut off before closing, so nothing can write to a closed trace; the failure text
  // is taken before the object is destroyed.
  tracing_ = nullptr;
  std::string failure = trace_->Close();
  trace_.reset();
  return failure;
}

void UpgradeSession::Note(std::string_view what, std::string_view text) {
  if (!tracing_) return;
  tracing_->Note(what, text);
  tracing_->EndOfEvent();
}

void UpgradeSession::ProgramButtonClick() {
  Handle([this] {
    // Read before the click is handled, since handling it can start or end the run and so change
    // the answer.
    if (tracing_) tracing_->Note("event", engine_.RunActive() ? "Cancel" : "Start");
    engine_.ProgramButtonClick();
  });
}

void UpgradeSession::Identify() {
  Handle([this] {
    if (tracing_) tracing_->Note("event", "Identify");
    engine_.StartIdentification();
  });
}

// Not run through Handle: an exception goes to the caller, which has to catch it, as the window
// does with Guarded.
void UpgradeSession::ConnectFirstPort() {
  engine_.ConnectFirstPort();
  if (tracing_) tracing_->EndOfEvent();
}

void UpgradeSession::ConnectResetClick() {
  engine_.ConnectResetClick();
  if (tracing_) tracing_->EndOfEvent();
}

// Defined here rather than in the header, so it can be used only from this source file.
template <typename Handler>
void UpgradeSession::Handle(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    if (tracing_) {
      std::string what = "an unknown error";
      try {
        // Rethrowing is the way to reach the text of an exception caught by `...`. When the inner
        // try is left, the outer exception is current again, so onHandlerError receives the
        // original.
        throw;
      } catch (const std::exception& error) {
        what = error.what();
      } catch (...) {
      }
      tracing_->Note("error", what);
      tracing_->EndOfEvent();
    }
    if (onHandlerError) onHandlerError(std::current_exception());
    return;
  }
  if (tracing_) tracing_->EndOfEvent();
}

}  // namespace kv::app
