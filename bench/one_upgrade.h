#pragma once
// What transfer_bench and lock_step_loop share: the command line
// "[--paced] IMAGE_DIR", one whole upgrade of a simulated instrument in their
// own process, the checks that it took both images whole, and the one line
// of figures they print on standard output:
//   WALL_US CPU_US APP_US APP_RECORDS CHEM_US CHEM_RECORDS
// The sender's wall time and processor time from its first byte to the
// instrument's OK to the reset, then the two programming phases as the
// instrument timed them (TransferSpan). A failure is said on standard error,
// with exit status 1.
#include <functional>
#include <string>

#include "image_frames.h"
#include "upgrade_run.h"

namespace kv::bench {

// Drives a whole upgrade of the instrument on `device`; fills `failure`,
// `wallMicroseconds` and `senderCpuMicroseconds`.
using Sender =
    std::function<UpgradeRun(const std::string& device, const BenchImages& images, bool paced)>;

int UpgradeOnce(int argc, char** argv, const Sender& sender);

// The first two figures of the line, for a sender whose instrument runs
// elsewhere.
void PrintSenderFigures(const UpgradeRun& run);

}  // namespace kv::bench
