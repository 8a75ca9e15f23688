#pragma once
// The floor of a lock-step transfer on this machine: the same dialogue as an
// upgrade, over the same kind of pseudo-terminal to the same simulated
// instrument, as a plain blocking loop in one thread with no Qt. Frames are
// built from the image files before the clock starts, so each record costs
// one write and the reads of its reply.
#include <string>

#include "bench_images.h"
#include "upgrade_run.h"

namespace kv::bench {

// Upgrades the instrument on `devicePath` with both images. An instrument
// running its application is asked for nothing it does not need: it is told
// to restart into its loader and left 3000 ms, as the upgrade does. Fills
// `failure` and `wallMicroseconds`; the spans are the caller's to conclude.
UpgradeRun RunLockStepBaseline(const std::string& devicePath, const ImageFrames& application,
                               const ImageFrames& chemistry);

}  // namespace kv::bench
