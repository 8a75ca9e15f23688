#include "upgrade_session.h"

#include <utility>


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
    if (onHandlerError) onHandlerError(error);
  };
}

UpgradeSession::~UpgradeSession() {
  // The port's notifications call into the engine; stop them before the
  // engine goes.
  port_->OnTriggerAvail = nullptr;
  port_->SetOpen(false);
}

void UpgradeSession::SetImageDirectory(std::string directory) {
  engine_.SetImageDirectory(std::move(directory));
}

void UpgradeSession::TraceTo(const std::string& path) {
  trace_ = std::make_unique<DialogueTrace>(path);
  trace_->currentState = [this] { return engine_.UpgradeState; };
  tracing_ = trace_.get();
}

void UpgradeSession::Note(std::string_view what, std::string_view text) {
  if (!tracing_) return;
  tracing_->Note(what, text);
  tracing_->EndOfEvent();
}

void UpgradeSession::ProgramButtonClick() {
  Handle([this] {
    if (tracing_) tracing_->Note("event", engine_.RunActive() ? "Cancel" : "Start");
    engine_.ProgramButtonClick();
  });
}

template <typename Handler>
void UpgradeSession::Handle(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    if (tracing_) {
      std::string what = "an unknown error";
      try {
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
