#pragma once
// The least time a serial line needs for an upgrade: every byte both ways at
// ten bit times (8N1), one after the other as a lock-step dialogue sends
// them, plus the waits the dialogue itself contains. A sender that lost no
// time at all would take exactly this long.
#include <cstddef>

#include "bench_images.h"
#include "kvsim/sim_options.h"

namespace kv::bench {

struct LineTime {
  std::size_t bytes = 0;   // both directions
  double byteSeconds = 0;  // bytes at ten bit times each
  double waitSeconds = 0;  // silences the dialogue imposes
  double Seconds() const { return byteSeconds + waitSeconds; }
};

// Everything from the first probe to the instrument's OK to the reset, for an
// instrument that runs its application (so that it is switched to its loader)
// and gets both phases. The waits: 3000 ms from "$LDR\r" to the wake-up
// (covering the five bytes of "$LDR\r" and the instrument's restart), every
// unit of both erases, and the 5 ms of quiet after "RS\r\n" by which the
// loader tells the reset from a frame.
LineTime WholeUpgradeLineTime(const kvsim::SimOptions& options, const BenchImages& images);

// One programming phase as the instrument times it (see TransferSpan): the OK
// to the command, every frame or end marker with its reply, up to the first
// byte of the reply to the last end marker.
LineTime TransferLineTime(const ImageFrames& image, int baud);

}  // namespace kv::bench
