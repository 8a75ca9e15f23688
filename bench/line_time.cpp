// line_time: the least time a 115200 baud line needs for the paced upgrade
// of scripts/bench.sh: every byte both ways at ten bit times (8N1), one after
// the other as a lock-step dialogue sends them, plus the waits the dialogue
// itself contains. A sender that lost no time at all would take exactly this
// long. Prints, for the images in IMAGE_DIR:
//   WHOLE_S WAIT_S BYTES APP_S CHEM_S
// the whole upgrade, the waits within it and the bytes it carries; then each
// programming phase alone, as the instrument times it (TransferSpan).
// Usage: line_time IMAGE_DIR
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <iostream>

#include "bench_instrument.h"
#include "image_frames.h"
#include "line_dialogue.h"

namespace kv::bench {
namespace {

struct LineTime {
  std::size_t bytes = 0;   // both directions
  double byteSeconds = 0;  // bytes at ten bit times each
  double waitSeconds = 0;  // silences the dialogue imposes
  double Seconds() const { return byteSeconds + waitSeconds; }
};

// The loader takes "RS\r\n" after a data block as the reset once the line has
// been quiet this long.
constexpr double kResetQuietSeconds = 0.005;

double ByteSeconds(int baud) { return 10.0 / baud; }

std::size_t EraseReplyBytes(const kvsim::EraseOptions& erase) {
  return line::kEraseCountLineBytes + erase.units * line::kUnitErased.size() + line::kOk.size();
}

double EraseSeconds(const kvsim::EraseOptions& erase) {
  return erase.units * std::chrono::duration<double>(erase.unitTime).count();
}

// Every frame or marker with its reply; the reply to the last end marker
// (OK, or the verdict) counts in full.
std::size_t ExchangeBytes(const ImageFrames& image, std::size_t lastReplyBytes) {
  std::size_t bytes = image.LineBytes() + (image.frames.size() - 1) * line::kOk.size();
  return bytes + lastReplyBytes;
}

// Everything from the first probe to the instrument's OK to the reset, for an
// instrument that runs its application (so that it is switched to its loader)
// and gets both phases. The waits: 3000 ms from "$LDR\r" to the wake-up
// (covering the five bytes of "$LDR\r" and the instrument's restart), every
// unit of both erases, and the 5 ms of quiet after "RS\r\n" by which the
// loader tells the reset from a frame.
LineTime WholeUpgradeLineTime(const kvsim::SimOptions& options, const BenchImages& images) {
  std::size_t sent = line::kProbe.size() + line::kIdentify.size() + line::kAskChemistrySet.size() +
                     line::kProbe.size() + line::kEraseApplication.size() +
                     line::kProgramApplication.size() + line::kEraseData.size() +
                     line::kProgramData.size() + line::kReset.size();
  std::size_t received = line::kApplicationPrompt.size() + options.IdentificationLine().size() +
                         options.chemistrySet.size() + 2 + line::kLoaderReady.size() +
                         EraseReplyBytes(options.appErase) + line::kOk.size() +
                         EraseReplyBytes(options.dataErase) + line::kOk.size() + line::kOk.size();
  const std::size_t phases = ExchangeBytes(images.application, line::kChecksumOk.size()) +
                             ExchangeBytes(images.chemistry, line::kOk.size());

  LineTime time;
  time.bytes = sent + received + phases;
  time.byteSeconds = time.bytes * ByteSeconds(options.baud);
  time.waitSeconds = std::chrono::duration<double>(line::kLoaderStartWait).count() +
                     EraseSeconds(options.appErase) + EraseSeconds(options.dataErase) +
                     kResetQuietSeconds;
  return time;
}

// One programming phase as the instrument times it: the OK to the command,
// every frame or end marker with its reply, up to the first byte of the reply
// to the last end marker.
LineTime TransferLineTime(const ImageFrames& image, int baud) {
  LineTime time;
  time.bytes = line::kOk.size() + ExchangeBytes(image, 1);
  time.byteSeconds = time.bytes * ByteSeconds(baud);
  return time;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: line_time IMAGE_DIR\n";
    return 2;
  }
  try {
    using namespace kv::bench;
    const BenchImages images = ReadBenchImages(argv[1]);
    const LineTime whole = WholeUpgradeLineTime(PacedInstrument(), images);
    std::printf("%.4f %.4f %zu %.4f %.4f\n", whole.Seconds(), whole.waitSeconds, whole.bytes,
                TransferLineTime(images.application, kPacedBaud).Seconds(),
                TransferLineTime(images.chemistry, kPacedBaud).Seconds());
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "line_time: " << error.what() << "\n";
    return 1;
  }
}
