// lock_step_loop: the floor of a lock-step transfer on this machine. The same
// dialogue as an upgrade, over the same kind of pseudo-terminal to the same
// simulated instrument, as a plain blocking loop in one thread with no Qt.
// Frames are built from the image files before the clock starts, so each
// record costs one write and the reads of its reply.
//
//   lock_step_loop [--paced] IMAGE_DIR    against an instrument in this
//       process, as transfer_bench runs the utility; prints what it does
//   lock_step_loop --device PATH IMAGE_DIR    against an instrument in
//       another process, as the real executable meets one; prints WALL_US
//       CPU_US only, the phases being the instrument's to time
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "blocking_line.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "one_upgrade.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;

void Expect(const std::string& reply, std::string_view expected, const char* after) {
  if (reply != expected) throw std::runtime_error(std::string("unexpected reply after ") + after);
}

void Erase(BlockingLine& line, std::string_view command) {
  line.Send(command);
  for (;;) {
    const std::string reply = line.ReadLine();
    if (reply == upgrade::kOkReply) return;
    if (reply == upgrade::kEraseFailedLine) throw std::runtime_error("the erase failed");
  }
}

void Program(BlockingLine& line, std::string_view command, const ImageFrames& image,
             std::string_view markerReply) {
  Expect(line.Exchange(command), upgrade::kOkReply, "the programming command");
  for (const auto& frame : image.frames) {
    line.Send(frame.data(), frame.size());
    Expect(line.ReadLine(), frame.size() == 1 ? markerReply : upgrade::kOkReply, "a frame");
  }
}

// An instrument running its application is asked for nothing it does not
// need: it is told to restart into its loader and left 3000 ms, as the
// upgrade does.
UpgradeRun RunLockStep(const std::string& devicePath, const BenchImages& images) {
  UpgradeRun run;
  try {
    BlockingLine line(devicePath);
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadCpuMicroseconds();
    const std::string prompt = line.Exchange(upgrade::kWakeUpCommand);
    if (prompt == upgrade::kPromptReply) {
      line.Exchange(upgrade::kIdentifyCommand);
      line.Exchange(upgrade::kChemSetCommand);
      line.Send(upgrade::kLoaderCommand);
      std::this_thread::sleep_until(Clock::now() +
                                    std::chrono::milliseconds(upgrade::kLoaderRestartWaitMs));
      Expect(line.Exchange(upgrade::kWakeUpCommand), upgrade::kReadyReply, "the wake-up");
    } else {
      Expect(prompt, upgrade::kReadyReply, "the probe");
    }
    Erase(line, upgrade::kEraseAppCommand);
    Program(line, upgrade::kProgramAppCommand, images.application, upgrade::kChecksumOkReply);
    Erase(line, upgrade::kEraseDataCommand);
    Program(line, upgrade::kProgramDataCommand, images.chemistry, upgrade::kOkReply);
    Expect(line.Exchange(upgrade::kResetCommand), upgrade::kOkReply, "the reset");
    run.senderCpuMicroseconds = ThreadCpuMicroseconds() - cpuStart;
    run.wallMicroseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  } catch (const std::exception& error) {
    run.failure = error.what();
  }
  return run;
}

// Against an instrument in another process: only the sender's figures.
int RunAgainstDevice(const std::string& device, const std::string& imageDirectory) {
  const UpgradeRun run = RunLockStep(device, ReadBenchImages(imageDirectory));
  if (!run.Succeeded()) throw std::runtime_error(run.failure);
  PrintSenderFigures(run);
  std::printf("\n");
  return 0;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--device") {
    try {
      return kv::bench::RunAgainstDevice(argv[2], argv[3]);
    } catch (const std::exception& error) {
      std::cerr << argv[0] << ": " << error.what() << "\n";
      return 1;
    }
  }
  return kv::bench::UpgradeOnce(
      argc, argv, [](const std::string& device, const kv::bench::BenchImages& images, bool) {
        return kv::bench::RunLockStep(device, images);
      });
}
