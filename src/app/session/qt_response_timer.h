#pragma once
// The engine's response timer, carried by a QTimer. A QTimer restarts when
// started again; the engine's timer does not, so a start of a running timer
// is left alone here.
#include <QTimer>

#include "response_timer.h"

namespace kv::app {

class QtResponseTimer : public upgrade::ResponseTimer {
 public:
  explicit QtResponseTimer(QTimer& timer) : timer_(timer) {}
  void SetInterval(int milliseconds) override {
    if (milliseconds != timer_.interval()) timer_.setInterval(milliseconds);
  }
  void Start() override {
    if (!timer_.isActive()) timer_.start();
  }
  void Stop() override { timer_.stop(); }

 private:
  QTimer& timer_;
};

}  // namespace kv::app
