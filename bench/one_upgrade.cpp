/*
 * Runs one upgrade per process: it reads the images, starts a simulated instrument and gives its
 * device path to the sender. ConcludeRun then judges the result, and figures are printed if it
 * succeeded. Bad arguments exit with 2, a failed run or an exception with 1.
 */
#include "one_upgrade.h"

#include <cstdio>
#include <exception>
#include <iostream>

#include "bench_instrument.h"
#include "kvsim/instrument.h"

namespace kv::bench {

void PrintSenderFigures(const UpgradeRun& run) {
  std::printf("%.1f %.1f", run.wallMicroseconds, run.senderCpuMicroseconds);
}

int UpgradeOnce(int argc, char** argv, const Sender& sender) {
  const bool paced = argc == 3 && std::string(argv[1]) == "--paced";
  if (argc != 2 && !paced) {
    std::cerr << "usage: " << argv[0] << " [--paced] IMAGE_DIR\n";
    return 2;
  }
  try {
    const BenchImages images = ReadBenchImages(argv[argc - 1]);
    kvsim::Instrument instrument(BenchInstrument(paced));
    instrument.Start();
    UpgradeRun run = sender(instrument.SlavePath(), images, paced);
    // A run the sender already marked as failed passes through unchanged, so the sender's own
    // reason is what gets printed.
    ConcludeRun(instrument, images, run);
    if (!run.Succeeded()) {
      std::cerr << argv[0] << ": " << run.failure << "\n";
      return 1;
    }
    PrintSenderFigures(run);
    std::printf(" %.1f %zu %.1f %zu\n", run.application.microseconds, run.application.records,
                run.chemistry.microseconds, run.chemistry.records);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace kv::bench
