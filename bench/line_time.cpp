#include "line_time.h"

#include <chrono>

#include "line_dialogue.h"

namespace kv::bench {
namespace {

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

}  // namespace

LineTime WholeUpgradeLineTime(const kvsim::SimOptions& options, const BenchImages& images) {
  std::size_t sent = line::kProbe.size() + line::kIdentify.size() + line::kAskChemistrySet.size() +
                     line::kProbe.size() + line::kEraseApplication.size() +
                     line::kProgramApplication.size() + line::kEraseData.size() +
                     line::kProgramData.size() + line::kReset.size();
  std::size_t received = line::kApplicationPrompt.size() + options.IdentificationLine().size() +
                         options.chemistrySet.size() + 2 + line::kLoaderReady.size() +
                         EraseReplyBytes(options.appErase) + line::kOk.size() +
                         EraseReplyBytes(options.dataErase) + line::kOk.size() + line::kOk.size();
  const std::size_t phases = ExchangeBytes(images.Application(), line::kChecksumOk.size()) +
                             ExchangeBytes(images.Chemistry(), line::kOk.size());

  LineTime time;
  time.bytes = sent + received + phases;
  time.byteSeconds = time.bytes * ByteSeconds(options.baud);
  time.waitSeconds = std::chrono::duration<double>(line::kLoaderStartWait).count() +
                     EraseSeconds(options.appErase) + EraseSeconds(options.dataErase) +
                     kResetQuietSeconds;
  return time;
}

LineTime TransferLineTime(const ImageFrames& image, int baud) {
  LineTime time;
  // The OK to the command, then up to the first byte of the last reply.
  time.bytes = line::kOk.size() + ExchangeBytes(image, 1);
  time.byteSeconds = time.bytes * ByteSeconds(baud);
  return time;
}

}  // namespace kv::bench
