#pragma once
// The two simulated instruments the benchmarks upgrade.
#include <chrono>

#include "kvsim/sim_options.h"
#include "line_settings.h"

namespace kv::bench {

// The instrument's own line.
constexpr int kPacedBaud = kv::upgrade::kLineBaud;

// Answers at once, already sits in its loader and erases in no time, so that
// the clock sees little but the transfer.
inline kvsim::SimOptions UnpacedInstrument() {
  kvsim::SimOptions options;
  options.startInLoader = true;
  options.appErase = {1, std::chrono::microseconds(0), false};
  options.dataErase = {1, std::chrono::microseconds(0), false};
  return options;
}

// A whole upgrade as a user sees it: an instrument at 2.14 with chemistry
// set 34 running its application, the erase and restart times as they are,
// both directions paced.
inline kvsim::SimOptions PacedInstrument() {
  kvsim::SimOptions options;
  options.baud = kPacedBaud;
  return options;
}

inline kvsim::SimOptions BenchInstrument(bool paced) {
  return paced ? PacedInstrument() : UnpacedInstrument();
}

}  // namespace kv::bench
