#pragma once
// Finding a serial adapter that holds every reply back. A USB adapter passes
// what it receives on when its buffer fills or its latency timer runs out
// (16 ms by default with some drivers): each record's "OK" then arrives
// milliseconds late, and a run that the line would finish in seconds takes
// minutes. The time from one frame to the next, less what the line itself
// needs for the frame and its reply, is that delay.
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace kv::app {

class AdapterLatency {
 public:
  using Clock = std::chrono::steady_clock;

  // Frames looked at before judging: enough that a pause of the machine
  // does not count as the adapter's.
  static constexpr std::size_t kFramesJudged = 20;
  // A delay below this is the machine's and the instrument's own.
  static constexpr double kSlowMs = 4.0;

  // A phase begins: the time until its first frame is no record's.
  void PhaseBegun() { last_.reset(); }
  // A frame of `bytes` bytes went out at `at`. Once, after kFramesJudged
  // frames: the delay each record's reply takes beyond the line's time, in
  // milliseconds (the median), when it is kSlowMs or more.
  std::optional<double> FrameSent(std::size_t bytes, Clock::time_point at);

  // What the line needs for a frame of `bytes` bytes and its "OK".
  static double LineMs(std::size_t bytes);

 private:
  struct Sent {
    std::size_t bytes;
    Clock::time_point at;
  };
  std::optional<Sent> last_;
  std::vector<double> delays_;
  bool judged_ = false;
};

}  // namespace kv::app
