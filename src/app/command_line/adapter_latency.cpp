/*
 * Measures the time between successive frames, takes off what the line needs for the frame and its
 * reply, and gives a single verdict from the median of those delays.
 */
#include "adapter_latency.h"

#include <algorithm>
#include <string_view>

#include "dialogue_texts.h"
#include "transfer_time.h"

namespace kv::app {

double AdapterLatency::LineMs(std::size_t bytes) {
  return upgrade::LineSeconds(bytes + std::string_view(upgrade::kOkReply).size()) * 1000.0;
}

std::optional<double> AdapterLatency::FrameSent(std::size_t bytes, Clock::time_point at) {
  if (judged_) return std::nullopt;
  if (last_) {
    const double cycleMs = std::chrono::duration<double, std::milli>(at - last_->at).count();
    delays_.push_back(cycleMs - LineMs(last_->bytes));
  }
  last_ = Sent{bytes, at};
  if (delays_.size() < kFramesJudged) return std::nullopt;
  judged_ = true;
  const auto middle = delays_.begin() + static_cast<long>(delays_.size() / 2);
  // With 20 delays this picks index 10, the upper of the two middle ones, which a few long pauses
  // barely move.
  std::nth_element(delays_.begin(), middle, delays_.end());
  if (*middle < kSlowMs) return std::nullopt;
  return *middle;
}

}  // namespace kv::app
