#pragma once
// The engine's response timer, carried by a QTimer.
//
// The engine stops its timer when a reply comes and starts it again when it
// has answered: twice for every record of a transfer. A QTimer stopped and
// started unregisters and registers a timer with the event dispatcher each
// time, on the path from a reply to the next frame. Here a stop only marks
// the count stopped and a start notes when it is due; the QTimer, one-shot,
// stays armed, and when it fires before the count is due it is armed again
// for what is left. So a stopped count can leave one wake-up behind it, no
// more, and its expiry is never reported.
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

#include "response_timer.h"

namespace kv::app {

class QtResponseTimer : public upgrade::ResponseTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // The QTimer is this object's to start and stop; nothing else may connect
  // to it.
  explicit QtResponseTimer(QTimer& timer);
  ~QtResponseTimer() override;
  QtResponseTimer(const QtResponseTimer&) = delete;
  QtResponseTimer& operator=(const QtResponseTimer&) = delete;

  // A different interval restarts a running count, as QTimer's does.
  void SetInterval(int milliseconds) override;
  void Start() override;
  void Stop() override { running_ = false; }

  bool Running() const { return running_; }

  // Called at every expiry of a running count.
  std::function<void()> onExpiry;

 private:
  void Fired();
  // Arms the QTimer for the due time, unless it already fires by then.
  void ArmBy(Clock::time_point due);

  QTimer& timer_;
  QMetaObject::Connection fired_;
  int interval_ = 0;
  bool running_ = false;
  Clock::time_point due_{};
  Clock::time_point armedFor_{};
};

}  // namespace kv::app
