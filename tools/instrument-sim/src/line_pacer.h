#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace kvsim {

// Times bytes as a serial line of a given speed carries them, 10 bit times per byte (8N1), one
// direction each way, as a UART does: each byte ends one byte time after the one before it, or
// after it could start. Times are worked out on the clock from the line's previous byte, never by
// sleeping a byte time, so that long transfers do not drift. Baud 0 is a line of unlimited speed.
class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LinePacer(int baud)
      : byteTime_(baud > 0 ? std::chrono::nanoseconds{10'000'000'000LL / baud}
                           : std::chrono::nanoseconds{0}) {}

  bool Paced() const { return byteTime_.count() > 0; }

  // When a byte the product wrote, found by a read at `readAt`, has fully arrived.
  Clock::time_point Arrival(Clock::time_point readAt) {
    inFree_ = std::max(readAt, inFree_) + byteTime_;
    return inFree_;
  }

  // When the last of `count` bytes that may start at `earliest` has fully gone out.
  Clock::time_point Departure(Clock::time_point earliest, std::size_t count) {
    outFree_ = std::max(earliest, outFree_) + static_cast<long>(count) * byteTime_;
    return outFree_;
  }

 private:
  const Clock::duration byteTime_;
  Clock::time_point inFree_{};
  Clock::time_point outFree_{};
};

}  // namespace kvsim
