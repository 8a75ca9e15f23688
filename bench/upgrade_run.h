#pragma once
// What one whole upgrade of the simulated instrument took, whoever drove it.
#include <chrono>
#include <cstddef>
#include <string>

#include "image_frames.h"
#include "kvsim/instrument.h"

namespace kv::bench {

// One programming phase, timed by the instrument: from taking the phase's
// command (AP, DP) to writing its reply to the last end marker. Records are
// frames and end markers.
struct TransferSpan {
  double microseconds = 0;
  std::size_t records = 0;

  double MicrosecondsPerRecord() const { return records ? microseconds / records : 0; }
  double RecordsPerSecond() const { return microseconds > 0 ? records * 1e6 / microseconds : 0; }
};

struct UpgradeRun {
  std::string failure;  // empty when the instrument was upgraded whole
  // From Start (or the plain loop's first byte) to the instrument's OK to the
  // reset, as the sender saw it.
  double wallMicroseconds = 0;
  // Processor time of the sending thread over the same stretch.
  double senderCpuMicroseconds = 0;
  TransferSpan application;
  TransferSpan chemistry;

  bool Succeeded() const { return failure.empty(); }
};

// Processor time used so far by the calling thread.
double ThreadCpuMicroseconds();

// Checks that the instrument took both images whole, without a complaint,
// and fills the spans from its transcript. Sets `run.failure` otherwise.
void ConcludeRun(const kvsim::Instrument& instrument, const BenchImages& images, UpgradeRun& run);

}  // namespace kv::bench
