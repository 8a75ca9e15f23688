#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "adapter_latency.h"

namespace {

using kv::app::AdapterLatency;
using namespace std::chrono_literals;

// Frames of 41 bytes, each the line's time plus `delay` apart; `pauses`
// frames of them a whole second late, as on a machine busy elsewhere.
std::optional<double> Judged(std::chrono::microseconds delay, int pauses) {
  AdapterLatency latency;
  constexpr std::size_t kFrame = 41;
  const auto line = std::chrono::duration_cast<AdapterLatency::Clock::duration>(
      std::chrono::duration<double, std::milli>(AdapterLatency::LineMs(kFrame)));
  auto at = AdapterLatency::Clock::time_point{};
  latency.PhaseBegun();
  for (std::size_t frame = 0; frame <= AdapterLatency::kFramesJudged; ++frame) {
    if (const auto found = latency.FrameSent(kFrame, at)) return found;
    at += line + delay + (static_cast<int>(frame) < pauses ? 1s : 0s);
  }
  return std::nullopt;
}

TEST(AdapterLatency, AnAdapterThatHoldsEveryReplyIsFoundAndAPauseIsNot) {
  struct Case {
    std::chrono::microseconds delay;
    int pauses;
    std::optional<double> foundMs;
  };
  const Case cases[] = {
      {0us, 0, std::nullopt},     // a direct line
      {1000us, 3, std::nullopt},  // a little and a few pauses: the machine's
      {16000us, 0, 16.0},         // a 16 ms latency timer
      {16000us, 5, 16.0},         // the same, seen through pauses
      {4000us, 0, 4.0},
  };
  for (const Case& c : cases) {
    const auto found = Judged(c.delay, c.pauses);
    ASSERT_EQ(found.has_value(), c.foundMs.has_value()) << c.delay.count();
    if (found) {
      EXPECT_NEAR(*found, *c.foundMs, 0.01);
    }
  }
}

TEST(AdapterLatency, ItIsSaidOnceAndTheTimeBeforeAPhaseIsNoRecords) {
  AdapterLatency latency;
  auto at = AdapterLatency::Clock::time_point{};
  int said = 0;
  for (int phase = 0; phase < 3; ++phase) {
    latency.PhaseBegun();
    at += 10s;  // an erase between the phases
    for (int frame = 0; frame < 30; ++frame) {
      if (latency.FrameSent(41, at)) ++said;
      at += 20ms;
    }
  }
  EXPECT_EQ(said, 1);
}

}  // namespace
