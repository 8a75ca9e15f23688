#pragma once
// The real kv7143-upgrade executable watched from outside through /proc: the
// processor time it uses while it sits idle on the Program page, and its peak
// resident memory and speed over an upgrade with its real window. It only
// ever sees the simulated instrument's pseudo-terminal as its port 1.
#include <chrono>
#include <string>
#include <vector>

#include "bench_images.h"
#include "kvsim/sim_options.h"
#include "upgrade_run.h"

namespace kv::bench {

struct IdleCost {
  std::string failure;  // empty when measured
  double seconds = 0;
  double cpuMilliseconds = 0;         // every thread, from the scheduler's count
  long clockTicks = 0;                // user + system time in /proc/PID/stat, the coarse check
  long wakeUps = 0;                   // context switches of every thread
  double startUpCpuMilliseconds = 0;  // what reaching idle took, for scale

  double PercentOfOneCore() const { return seconds > 0 ? cpuMilliseconds / (seconds * 10) : 0; }
};

// Starts the utility on the offscreen platform, waits until it holds the
// port open and has settled, and counts its use over `span`.
IdleCost MeasureIdleCost(const std::string& utility, std::chrono::seconds span);

struct RealUpgrade {
  std::string failure;       // empty when measured
  long idleKiB = 0;          // VmHWM before Start
  long peakKiB = 0;          // VmHWM once the instrument has been reset
  UpgradeRun run;            // the utility's upgrade, timed by the instrument
  long contextSwitches = 0;  // of the utility over the upgrade
  // The plain loop in a process of its own against the same kind of
  // instrument, for comparison: the utility, too, is a process apart from
  // the instrument here.
  UpgradeRun plainLoop;
};

// Runs a copy of the utility under Xvfb in the images' directory, presses
// Start with xdotool and waits for the instrument, made with `options`, to be
// reset; then the plain loop, started as `plainLoop` plus the device and the
// images' directory, against a fresh instrument. Needs Xvfb and xdotool on
// PATH.
RealUpgrade MeasureRealUpgrade(const std::string& utility, const BenchImages& images,
                               const kvsim::SimOptions& options,
                               const std::vector<std::string>& plainLoop);

}  // namespace kv::bench
