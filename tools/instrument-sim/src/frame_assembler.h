#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kvsim {

// Splits the loader's binary input into record frames (a count byte c, then c bytes) and end
// markers (a single 0x00 where a count would be).
class FrameAssembler {
 public:
  enum class Result { kIncomplete, kMarker, kFrame };

  Result Take(std::uint8_t byte) {
    if (complete_) {
      bytes_.clear();
      complete_ = false;
    }
    if (bytes_.empty() && byte == 0) return Result::kMarker;
    bytes_.push_back(byte);
    complete_ = bytes_.size() == std::size_t{bytes_.front()} + 1;
    return complete_ ? Result::kFrame : Result::kIncomplete;
  }

  // After kFrame: the whole frame, count byte first. Otherwise: the frame begun so far.
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  // Bytes of a frame begun and not complete.
  std::size_t Pending() const { return complete_ ? 0 : bytes_.size(); }

  void Clear() {
    bytes_.clear();
    complete_ = false;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  bool complete_ = false;
};

}  // namespace kvsim
