/*
 * Judges a finished upgrade from the instrument's side and times its two programming phases.
 * ConcludeRun goes from cheap checks to detailed ones: the reset was answered, the counts match,
 * the memory equals the images, and the transcript shows both phases in order. The first check
 * that fails sets the failure text and ends the work, leaving the spans untouched. Times come from
 * the transcript entries, not from the sender.
 */
#include "upgrade_run.h"

#include <time.h>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "dialogue_texts.h"
#include "kvsim/byte_text.h"

namespace kv::bench {
namespace {

using kvsim::EntryKind;
using kvsim::TranscriptEntry;

// A command without a CR is kept whole, because find then returns npos.
std::string CommandText(std::string_view command) {
  // The transcript shows a command without its CR LF.
  return kvsim::QuoteBytes(command.substr(0, command.find('\r')));
}

// The search includes the entry at `from` itself; nullopt means nothing matched up to the end.
std::optional<std::size_t> Find(const std::vector<TranscriptEntry>& entries, std::size_t from,
                                EntryKind kind, const std::string& text) {
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (entries[i].kind == kind && entries[i].text == text) return i;
  }
  return std::nullopt;
}

// The tick count is used without conversion and ends up in TransferSpan::microseconds, so the
// transcript's clock has to count microseconds.
double Between(const TranscriptEntry& first, const TranscriptEntry& last) {
  return static_cast<double>((last.at - first.at).count());
}

// What the instrument holds equals what the frames carried, byte for byte.
bool MemoryHolds(const kvsim::MemoryImage& memory, const ImageFrames& image) {
  // The frames are replayed into an empty image, and the written runs are compared, so a stray
  // write outside the image's addresses counts as a difference too.
  kvsim::MemoryImage expected;
  for (const auto& frame : image.frames) {
    // Below six bytes there is no data: one count byte, four address bytes and one checksum
    // surround it. End markers are skipped this way.
    if (frame.size() < 6) continue;
    const std::uint32_t address =
        (std::uint32_t{frame[1]} << 24) | (frame[2] << 16) | (frame[3] << 8) | frame[4];
    // Data starts after the count and address and stops before the checksum: a frame of 38 bytes
    // gives 32 bytes from offset 5.
    expected.Write(address, std::span(frame).subspan(5, frame.size() - 6));
  }
  return memory.WrittenRuns() == expected.WrittenRuns();
}

std::string CheckSummary(const kvsim::SessionSummary& summary, const BenchImages& images) {
  if (summary.violations != 0) {
    return "the instrument saw " + std::to_string(summary.violations) + " violations";
  }
  // The whole list is compared, so a missing, repeated or different verdict fails.
  if (summary.verdicts != std::vector<std::string>{"Checksum OK"}) {
    return "the application was not verified once";
  }
  const auto phaseDone = [](const kvsim::PhaseCounts& counts, const ImageFrames& image) {
    return counts.failedFrames == 0 && counts.dataBytes == image.dataBytes &&
           static_cast<std::size_t>(counts.frames + counts.markers) == image.frames.size();
  };
  if (!phaseDone(summary.app, images.application)) return "the application was not taken whole";
  if (!phaseDone(summary.data, images.chemistry)) return "the chemistry was not taken whole";
  return {};
}

}  // namespace

double ThreadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void ConcludeRun(const kvsim::Instrument& instrument, const BenchImages& images, UpgradeRun& run) {
  if (!run.Succeeded()) return;
  if (!instrument.WaitForReset(std::chrono::seconds(5))) {
    run.failure = "the instrument's answer to the reset was not read";
    return;
  }
  run.failure = CheckSummary(instrument.Summary(), images);
  if (!run.Succeeded()) return;
  if (!MemoryHolds(instrument.Memory(kvsim::Phase::kApplication), images.application) ||
      !MemoryHolds(instrument.Memory(kvsim::Phase::kData), images.chemistry)) {
    run.failure = "the instrument's memory differs from the images";
    return;
  }

  const std::vector<TranscriptEntry> entries = instrument.Transcript();
  // The searches are chained, each starting where the one before it ended, so a phase counts only
  // if its entries come in dialogue order. A miss makes the later results empty as well, and
  // testing the last one is enough.
  const auto appStart =
      Find(entries, 0, EntryKind::kCommand, CommandText(upgrade::kProgramAppCommand));
  const auto appEnd = appStart ? Find(entries, *appStart, EntryKind::kReply,
                                      kvsim::QuoteBytes(upgrade::kChecksumOkReply))
                               : std::nullopt;
  const auto dataStart = appEnd ? Find(entries, *appEnd, EntryKind::kCommand,
                                       CommandText(upgrade::kProgramDataCommand))
                                : std::nullopt;
  const auto reset = dataStart ? Find(entries, *dataStart, EntryKind::kCommand,
                                      CommandText(upgrade::kResetCommand))
                               : std::nullopt;
  if (!reset) {
    run.failure = "the transcript lacks a phase";
    return;
  }
  // The reply to the last end marker is the last reply before the reset.
  std::size_t dataEnd = *reset;
  while (dataEnd > *dataStart && entries[dataEnd].kind != EntryKind::kReply) --dataEnd;

  // The image's frame list includes the end markers, and CheckSummary has already matched its size
  // to the instrument's count.
  run.application = {Between(entries[*appStart], entries[*appEnd]),
                     images.application.frames.size()};
  run.chemistry = {Between(entries[*dataStart], entries[dataEnd]), images.chemistry.frames.size()};
}

}  // namespace kv::bench
