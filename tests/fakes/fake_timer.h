#pragma once
#include <functional>

#include "response_timer.h"

namespace kv::fakes {

// A repeating timer on a virtual clock that only moves when the test says.
class FakeTimer : public upgrade::ResponseTimer {
 public:
  std::function<void()> onExpiry;
  int interval = 500;
  bool running = false;
  long long now = 0;
  long long due = 0;

  void SetInterval(int milliseconds) override {
    if (milliseconds == interval) return;
    interval = milliseconds;
    if (running) due = now + interval;
  }
  void Start() override {
    if (running) return;
    running = true;
    due = now + interval;
  }
  void Stop() override { running = false; }

  // Moves the clock on, firing every expiry that falls due on the way.
  void Advance(long long milliseconds) {
    const long long target = now + milliseconds;
    while (running && due <= target) {
      now = due;
      due = now + interval;
      if (onExpiry) onExpiry();
    }
    now = target;
  }
};

}  // namespace kv::fakes
