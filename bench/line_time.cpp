// line_time: the least time a 115200 baud line needs for the paced upgrade
// of bench/run.sh: every byte both ways at ten bit times (8N1), one after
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
#include <string_view>

#include "bench_instrument.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "image_frames.h"

namespace kv::bench {
namespace {

struct LineTime {
  std::size_t bytes = 0;   // both directions
  double byteSeconds = 0;  // bytes at ten bit times each
  double waitSeconds = 0;  // silences the dialogue imposes
  double Seconds() const { return byteSeconds + waitSeconds; }
};

// The instrument's erase count line: one byte of 0x80 plus the unit count,
// then CR LF.
constexpr std::size_t kEraseCountLineBytes = 3;

constexpr std::size_t Length(std::string_view text) { return text.size(); }

double ByteSeconds(int baud) { return double{upgrade::kLineBitsPerByte} / baud; }

double Seconds(std::chrono::duration<double> duration) { return duration.count(); }

std::size_t EraseReplyBytes(const kvsim::EraseOptions& erase) {
  return kEraseCountLineBytes + erase.units * Length(upgrade::kUnitErasedLine) +
         Length(upgrade::kOkReply);
}

double EraseSeconds(const kvsim::EraseOptions& erase) {
  return erase.units * Seconds(erase.unitTime);
}

// Every frame or marker with its reply.
std::size_t ExchangeBytes(const ImageFrames& image, std::size_t lastReplyBytes) {
  std::size_t bytes = image.LineBytes() + (image.frames.size() - 1) * Length(upgrade::kOkReply);
  return bytes + lastReplyBytes;
}

// Everything from the first probe to the instrument's OK to the reset, for an
// instrument that runs its application (so that it is switched to its loader)
// and gets both phases. The waits: the utility's wait from "$LDR\r" to the
// wake-up (covering the five bytes of "$LDR\r" and the instrument's restart),
// every unit of both erases, and the quiet after "RS\r\n" by which the loader
// tells the reset from a frame.
LineTime WholeUpgradeLineTime(const kvsim::SimOptions& options, const BenchImages& images) {
  using namespace upgrade;
  const std::size_t sent =
      Length(kWakeUpCommand) + Length(kIdentifyCommand) + Length(kChemSetCommand) +
      Length(kWakeUpCommand) + Length(kEraseAppCommand) + Length(kProgramAppCommand) +
      Length(kEraseDataCommand) + Length(kProgramDataCommand) + Length(kResetCommand);
  const std::size_t received =
      Length(kPromptReply) + options.IdentificationLine().size() + options.chemistrySet.size() + 2 +
      Length(kReadyReply) + EraseReplyBytes(options.appErase) + Length(kOkReply) +
      EraseReplyBytes(options.dataErase) + Length(kOkReply) + Length(kOkReply);
  const std::size_t phases = ExchangeBytes(images.application, Length(kChecksumOkReply)) +
                             ExchangeBytes(images.chemistry, Length(kOkReply));

  LineTime time;
  time.bytes = sent + received + phases;
  time.byteSeconds = static_cast<double>(time.bytes) * ByteSeconds(options.baud);
  time.waitSeconds = Seconds(std::chrono::milliseconds(kLoaderRestartWaitMs)) +
                     EraseSeconds(options.appErase) + EraseSeconds(options.dataErase) +
                     Seconds(kvsim::kResetQuietTime);
  return time;
}

// One programming phase as the instrument times it: the OK to the command,
// every frame or end marker with its reply, up to the moment the reply to the
// last end marker has gone out whole (the instrument writes a reply when its
// last byte would have left the line).
LineTime TransferLineTime(const ImageFrames& image, std::size_t lastReplyBytes, int baud) {
  LineTime time;
  time.bytes = Length(upgrade::kOkReply) + ExchangeBytes(image, lastReplyBytes);
  time.byteSeconds = static_cast<double>(time.bytes) * ByteSeconds(baud);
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
    const LineTime app =
        TransferLineTime(images.application, Length(kv::upgrade::kChecksumOkReply), kPacedBaud);
    const LineTime chem =
        TransferLineTime(images.chemistry, Length(kv::upgrade::kOkReply), kPacedBaud);
    std::printf("%.4f %.4f %zu %.4f %.4f\n", whole.Seconds(), whole.waitSeconds, whole.bytes,
                app.Seconds(), chem.Seconds());
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "line_time: " << error.what() << "\n";
    return 1;
  }
}
