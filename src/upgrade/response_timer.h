#pragma once

namespace kv::upgrade {

// The response timer: a repeating timer whose expiry calls the engine's
// CommTimerTimer for as long as it runs.
class ResponseTimer {
 public:
  virtual ~ResponseTimer() = default;
  // An interval equal to the current one changes nothing; another one
  // restarts the count of a running timer.
  virtual void SetInterval(int milliseconds) = 0;
  // Starting a stopped timer begins a fresh count; starting a running one
  // changes nothing.
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

}  // namespace kv::upgrade
