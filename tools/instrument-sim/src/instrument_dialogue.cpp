/*
 * Decides what the simulated instrument answers to each received byte and keeps its state:
 * application prompt, loader prompt or transfer. Outside a transfer, bytes gather into command
 * lines; inside one, they gather into frames and end markers. Each completed event is numbered and
 * then passes through Answer, which puts a configured link fault in place of the handling or adds
 * noise to its reply. The flags for erased and upgraded memories link the steps: erase, program,
 * then a reset that brings in the new version or data.
 */
#include "instrument_dialogue.h"

#include <algorithm>
#include <cstdio>

#include "kvsim/byte_text.h"
#include "record_frame.h"

namespace kvsim {

namespace {

// Commands, without the CR that ends them.
constexpr std::string_view kProbe = "";
constexpr std::string_view kIdentify = "IID";
constexpr std::string_view kChemistrySet = "$PID";
constexpr std::string_view kEnterLoader = "$LDR";
constexpr std::string_view kReset = "RS";
// The erase and program commands: each memory's own (loader_memories.h).

constexpr std::string_view kUnknownReply = "?\r\n";
constexpr std::string_view kLoaderReady = "Ready\r\n";
constexpr std::string_view kOk = "OK\r\n";
constexpr std::string_view kFailed = "Failed\r\n";
constexpr std::string_view kUnitErased = "*\r\n";
constexpr std::string_view kChecksumOk = "Checksum OK\r\n";
constexpr std::string_view kChecksumError = "Checksum Error\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::uint8_t kUnitCountFlag = 0x80;

std::string_view PhaseName(Phase phase) { return LoaderMemoryOf(phase).name; }

std::string Describe(const EventPoint& point) {
  switch (point.kind) {
    case EventPoint::Kind::kCommand:
      return "command " + std::to_string(point.number);
    case EventPoint::Kind::kFrame:
      return std::string(PhaseName(point.phase)) + " frame " + std::to_string(point.number);
    case EventPoint::Kind::kMarker:
      return std::string(PhaseName(point.phase)) + " end marker " + std::to_string(point.number);
  }
  return {};
}

// The number of digits is a minimum width filled with zeros: Hex(0x1F, 8) gives "0x0000001F". The
// buffer has room for the longest 32-bit value.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// Why the loader cannot take a frame; empty when it can.
std::string FrameProblem(const RecordFrame& frame, std::uint8_t count) {
  // Length comes first, because a frame too short for a checksum has none worth comparing.
  if (frame.tooShort) {
    return "count " + std::to_string(count) + " leaves no room for an address and a checksum";
  }
  if (!frame.checksumOk) {
    return "checksum " + Hex(frame.checksum, 2) + ", expected " + Hex(frame.expectedChecksum, 2);
  }
  return {};
}

}  // namespace

InstrumentDialogue::InstrumentDialogue(const SimOptions& options, SessionRecord& record)
    : options_(options),
      record_(record),
      mode_(options.startInLoader ? Mode::kLoader : Mode::kApplication),
      version_(options.version),
      chemistrySet_(options.chemistrySet) {}

std::optional<Response> InstrumentDialogue::Take(std::uint8_t byte, Clock::time_point at) {
  if (lines_.IsTrailingLf(byte)) return std::nullopt;
  if (mode_ != Mode::kReceiving) {
    std::optional<std::string> line = lines_.Take(byte);
    if (!line) return std::nullopt;
    return OnCommand(*line, at);
  }
  // The lost bytes bypass frames_, which keeps the first half as a frame still pending. Bytes
  // after the loss are therefore added to that half, as they would be in a loader that never
  // noticed the gap, until the count is filled or the line goes quiet.
  if (cutRest_ > 0) {
    LoseOnTheLine(byte, at);
    return std::nullopt;
  }
  switch (frames_.Take(byte)) {
    case FrameAssembler::Result::kIncomplete:
      CutIfDue(at);
      return std::nullopt;
    case FrameAssembler::Result::kMarker:
      return OnMarker(at);
    case FrameAssembler::Result::kFrame:
      return OnFrame(at);
  }
  return std::nullopt;
}

bool InstrumentDialogue::AwaitsQuietForReset() const {
  // The LF is part of the match because only a CR taken as the end of a command line makes the
  // next LF disappear; during a transfer both bytes reach frames_. A complete frame can't match,
  // since a first byte of 0x52 asks for 83 bytes in all.
  constexpr std::uint8_t kResetBytes[] = {'R', 'S', '\r', '\n'};
  return mode_ == Mode::kReceiving && !LoaderMemoryOf(phase_).verdictAtEnd &&
         std::ranges::equal(frames_.Bytes(), kResetBytes);
}

Response InstrumentDialogue::TakeQuietAsReset(Clock::time_point at) {
  // The four bytes were a command and not the start of a frame, so they must not stay pending.
  frames_.Clear();
  if (blockOpen_) {
    record_.Add(EntryKind::kViolation, at, "reset before the end marker of a data block");
  }
  return OnCommand(std::string(kReset), at);
}

void InstrumentDialogue::StopReceiving(Clock::time_point at) {
  // Read before the clear below, which would make the count zero.
  const std::size_t cut = frames_.Pending();
  std::string text =
      "the line quiet for " +
      std::to_string(
          std::chrono::duration_cast<std::chrono::milliseconds>(options_.loaderQuietTime).count()) +
      " ms: transfer given up";
  if (cut > 0) text += ", and the " + std::to_string(cut) + " bytes of a cut record";
  record_.Add(EntryKind::kInfo, at, text + "; back at the prompt");
  frames_.Clear();
  cutRest_ = 0;
  // The upgraded flags stay as they are. Data whose last block was closed by an end marker still
  // counts at the next reset, while a block left open has already cleared its flag.
  mode_ = Mode::kLoader;
}

Response InstrumentDialogue::OnCommand(const std::string& line, Clock::time_point at) {
  // The number goes up before faults are looked up, so the first command is number 1. Empty lines
  // and unknown commands count too, and the count runs on through restarts.
  const EventPoint point{EventPoint::Kind::kCommand, phase_, ++commandNumber_};
  record_.Add(EntryKind::kCommand, at, QuoteBytes(line));
  record_.Update([](SessionSummary& summary) { ++summary.commands; });
  return Answer(point, at, [&] {
    // Everything but the application goes to the loader, including kReceiving: a reset recognised
    // by quiet arrives here with the transfer mode still set.
    return mode_ == Mode::kApplication ? ApplicationCommand(line, at) : LoaderCommand(line, at);
  });
}

Response InstrumentDialogue::ApplicationCommand(const std::string& line, Clock::time_point at) {
  if (line == kProbe) return Response::Reply(std::string(kUnknownReply));
  if (line == kIdentify) return Response::Reply(options_.IdentificationLine(version_));
  if (line == kChemistrySet) return Response::Reply(chemistrySet_ + std::string(kLineEnd));
  if (line == kEnterLoader) {
    mode_ = Mode::kLoader;
    // An erase counts only within one stay in the loader, so programming after a new entry needs a
    // new erase.
    erased_ = {};
    record_.Add(EntryKind::kInfo, at, "restarting into the loader");
    // This response has no reply parts, so the deaf time starts at the command itself and not
    // after an answer.
    Response response;
    response.restart = Response::Restart::kIntoLoader;
    response.deafTime = options_.rebootTime;
    return response;
  }
  return Unknown(line, at);
}

Response InstrumentDialogue::LoaderCommand(const std::string& line, Clock::time_point at) {
  if (line == kProbe) return Response::Reply(std::string(kLoaderReady));
  for (const LoaderMemory& memory : kLoaderMemories) {
    if (line == memory.eraseCommand) return Erase(memory.phase, at);
    if (line == memory.programCommand) return BeginReceiving(memory.phase, at);
  }
  if (line == kReset) return Reset(at);
  return Unknown(line, at);
}

Response InstrumentDialogue::Erase(Phase phase, Clock::time_point at) {
  const EraseOptions& erase = options_.*LoaderMemoryOf(phase).erase;
  record_.Update([phase](SessionSummary& summary) { ++summary.Of(phase).erases; });
  // Whatever was programmed before no longer counts as an upgrade, even if the erase then fails.
  Upgraded(phase) = false;
  // A configured reply replaces the unit count, the progress marks and the outcome, and it takes
  // precedence over erase.fail. The memory is erased all the same, so programming can follow
  // without a violation.
  if (erase.reply) {
    record_.Add(EntryKind::kFault, at,
                std::string(PhaseName(phase)) + " erase answered " + QuoteBytes(*erase.reply));
    record_.Erase(phase);
    Erased(phase) = true;
    return Response::Reply(*erase.reply);
  }
  // The first byte is the flag plus the number of units: 3 units give 0x83, CR and LF. Three "*"
  // lines follow, each after one unitTime, and then the outcome with no further delay.
  Response response = Response::Reply(
      std::string(1, static_cast<char>(kUnitCountFlag + erase.units)) + std::string(kLineEnd));
  for (int unit = 0; unit < erase.units; ++unit) {
    response.parts.push_back({erase.unitTime, std::string(kUnitErased)});
  }
  // A failed erase leaves the stored bytes and the erased flag alone, so an earlier successful
  // erase still counts.
  if (erase.fail) {
    record_.Add(EntryKind::kFault, at, std::string(PhaseName(phase)) + " erase fails");
    response.parts.push_back({std::chrono::microseconds{0}, std::string(kFailed)});
    return response;
  }
  record_.Erase(phase);
  Erased(phase) = true;
  response.parts.push_back({std::chrono::microseconds{0}, std::string(kOk)});
  return response;
}

Response InstrumentDialogue::BeginReceiving(Phase phase, Clock::time_point at) {
  // The missing erase is only recorded; the loader still answers OK and takes the frames.
  if (!Erased(phase)) {
    record_.Add(EntryKind::kViolation, at,
                std::string(PhaseName(phase)) + " programming without an erase before it");
  }
  mode_ = Mode::kReceiving;
  phase_ = phase;
  Upgraded(phase) = false;
  frameNumber_ = markerNumber_ = failedFrames_ = 0;
  blockOpen_ = false;
  frames_.Clear();
  return Response::Reply(std::string(kOk));
}

Response InstrumentDialogue::Reset(Clock::time_point at) {
  mode_ = Mode::kApplication;
  std::string upgraded;
  const bool application = Upgraded(Phase::kApplication);
  const bool data = Upgraded(Phase::kData);
  // Both flags together give "new application software and new chemistry data". An empty text
  // means that nothing was upgraded.
  if (application) upgraded = "new application software";
  if (application && data) upgraded += " and ";
  if (data) upgraded += "new chemistry data";
  if (upgraded.empty()) {
    record_.Add(EntryKind::kInfo, at, "reset: restarting into the application, nothing new");
  } else if (options_.keepOldSoftware) {
    record_.Add(EntryKind::kFault, at,
                "reset: restarting into the application; its " + upgraded +
                    " does not start, the old stays");
  } else {
    record_.Add(EntryKind::kInfo, at, "reset: restarting into the application with " + upgraded);
    // The values change here, at the reset, but reach the summary only when ApplicationUp runs at
    // the end of the restart.
    if (application) version_ = options_.versionAfterUpgrade;
    if (data) chemistrySet_ = options_.chemistrySetAfterUpgrade;
  }
  // An upgrade is used up by one reset, also when the old software is kept, so a second reset
  // finds nothing new.
  upgraded_.fill(false);
  Response response = Response::Reply(std::string(kOk));
  response.completesReset = true;
  response.restart = Response::Restart::kIntoApplication;
  response.deafTime = options_.rebootTime;
  return response;
}

void InstrumentDialogue::ApplicationUp(Clock::time_point at) {
  record_.Add(EntryKind::kInfo, at,
              "application running after the restart: IID answered " +
                  QuoteBytes(options_.IdentificationLine(version_)) + ", $PID " +
                  QuoteBytes(chemistrySet_ + std::string(kLineEnd)));
  record_.Update([this](SessionSummary& summary) {
    summary.restartedAfterReset = true;
    summary.reportedVersion = version_;
    summary.reportedChemistrySet = chemistrySet_;
  });
}

Response InstrumentDialogue::Unknown(const std::string& line, Clock::time_point at) {
  record_.Add(EntryKind::kViolation, at, "unknown command " + QuoteBytes(line));
  return Response::Reply(std::string(kUnknownReply));
}

Response InstrumentDialogue::OnFrame(Clock::time_point at) {
  const EventPoint point{EventPoint::Kind::kFrame, phase_, ++frameNumber_};
  blockOpen_ = true;
  // A block stays unacknowledged until its end marker is answered.
  if (!LoaderMemoryOf(phase_).verdictAtEnd) Upgraded(phase_) = false;
  record_.Update([this](SessionSummary& summary) { ++summary.Of(phase_).frames; });
  return Answer(point, at, [&] {
    // The frame is decoded from the assembler's own buffer, which holds it only until the next
    // byte is taken.
    const RecordFrame frame = RecordFrame::Decode(frames_.Bytes());
    std::string text = std::string(PhaseName(phase_)) + " #" + std::to_string(frameNumber_) +
                       " at " + Hex(frame.address, 8) + ", " + std::to_string(frame.data.size()) +
                       " data bytes: ";
    const std::string problem = FrameProblem(frame, frames_.Bytes().front());
    const bool refused =
        std::ranges::find(options_.refusedFrames, FrameRef{phase_, frameNumber_}) !=
        options_.refusedFrames.end();
    if (!problem.empty() || refused) {
      ++failedFrames_;
      record_.Update([this](SessionSummary& summary) { ++summary.Of(phase_).failedFrames; });
      record_.Add(EntryKind::kFrame, at, text + "refused");
      // A frame that is both broken and listed for refusal is recorded as the sender's violation,
      // since the real problem explains the answer better than the configured one.
      record_.Add(problem.empty() ? EntryKind::kFault : EntryKind::kViolation, at,
                  problem.empty() ? "frame refused on purpose" : problem);
      return Response::Reply(std::string(kFailed));
    }
    const std::size_t overwritten = record_.Store(phase_, frame.address, frame.data);
    record_.Update(
        [&](SessionSummary& summary) { summary.Of(phase_).dataBytes += frame.data.size(); });
    record_.Add(EntryKind::kFrame, at, text + "stored");
    if (overwritten > 0) {
      record_.Add(EntryKind::kViolation, at,
                  std::to_string(overwritten) + " bytes written again without an erase");
    }
    return Response::Reply(std::string(kOk));
  });
}

Response InstrumentDialogue::OnMarker(Clock::time_point at) {
  const EventPoint point{EventPoint::Kind::kMarker, phase_, ++markerNumber_};
  // Done before Answer, so the block counts as closed even when a link fault swallows the reply.
  blockOpen_ = false;
  record_.Add(EntryKind::kMarker, at,
              std::string(PhaseName(phase_)) + " #" + std::to_string(markerNumber_));
  record_.Update([this](SessionSummary& summary) { ++summary.Of(phase_).markers; });
  return Answer(point, at, [&] {
    // Without a verdict, a marker ends a block and not the transfer: the mode stays kReceiving
    // until a reset or quiet. The failure count covers the whole transfer, so one refused frame
    // keeps the flag false at each later marker. A marker with no frame before it upgrades
    // nothing.
    if (!LoaderMemoryOf(phase_).verdictAtEnd) {
      Upgraded(phase_) = failedFrames_ == 0 && frameNumber_ > 0;
      return Response::Reply(std::string(kOk));
    }
    mode_ = Mode::kLoader;
    // Unlike the branch above, this one does not ask for a frame: an empty transfer gets "Checksum
    // OK" unless a negative verdict is configured.
    const bool good = !options_.negativeVerdict && failedFrames_ == 0;
    Upgraded(phase_) = good;
    if (options_.negativeVerdict) record_.Add(EntryKind::kFault, at, "negative verdict");
    const std::string_view verdict = good ? kChecksumOk : kChecksumError;
    // The summary keeps the verdict without its line end, so the 13 characters of "Checksum
    // OK\r\n" become 11.
    record_.Update([&](SessionSummary& summary) {
      summary.verdicts.emplace_back(verdict.substr(0, verdict.size() - kLineEnd.size()));
    });
    return Response::Reply(std::string(verdict));
  });
}

void InstrumentDialogue::CutIfDue(Clock::time_point at) {
  // A frame is counted only when it is complete, so the one now arriving has the number
  // frameNumber_ + 1.
  if (cutDone_ || options_.cutFrame != FrameRef{phase_, frameNumber_ + 1}) return;
  const std::size_t length = std::size_t{frames_.Bytes().front()} + 1;
  // A count of 16 makes a frame of 17 bytes: it is cut after 8 and the other 9 are lost. This runs
  // after each byte of an incomplete frame, so the middle is met exactly once.
  if (frames_.Bytes().size() != length / 2) return;
  cutDone_ = true;
  cutRest_ = length - length / 2;
  record_.Add(EntryKind::kFault, at,
              std::string(PhaseName(phase_)) + " frame " + std::to_string(frameNumber_ + 1) +
                  " cut after " + std::to_string(length / 2) + " of its " + std::to_string(length) +
                  " bytes");
}

void InstrumentDialogue::LoseOnTheLine(std::uint8_t byte, Clock::time_point at) {
  cutLost_ += static_cast<char>(byte);
  if (--cutRest_ > 0) return;
  record_.Add(EntryKind::kFault, at, "lost on the line: " + QuoteBytes(cutLost_));
  cutLost_.clear();
  record_.Update([](SessionSummary& summary) { summary.frameCut = true; });
}

std::optional<Response> InstrumentDialogue::LinkFault(const EventPoint& point,
                                                      Clock::time_point at) {
  // Silence is tested first and wins when both faults are placed at one point. In either case the
  // handler never runs, so a command or frame met by a fault is counted but has no effect.
  if (options_.silentAt == point) {
    record_.Add(EntryKind::kFault, at, "silent from " + Describe(point));
    record_.Update([](SessionSummary& summary) { summary.silent = true; });
    Response response;
    response.link = Response::Link::kFallSilent;
    return response;
  }
  if (options_.closeAt == point) {
    record_.Add(EntryKind::kFault, at, "link closed at " + Describe(point));
    Response response;
    response.link = Response::Link::kClose;
    return response;
  }
  return std::nullopt;
}

void InstrumentDialogue::AddNoise(const EventPoint& point, Response& response,
                                  Clock::time_point at) {
  if (!options_.noise || options_.noise->at != point) return;
  std::string noise = options_.noise->bytes;
  // The generator is never seeded from outside, so a repeated run draws the same noise.
  std::uniform_int_distribution<int> byteValue(0, 255);
  for (int i = 0; i < options_.noise->randomCount; ++i) {
    noise += static_cast<char>(byteValue(noiseSource_));
  }
  record_.Add(EntryKind::kFault, at, "noise " + QuoteBytes(noise) + " before the reply");
  // A response without a reply, such as the one to entering the loader, gets an empty part to
  // carry the noise. The noise otherwise joins the first part and goes out after that part's
  // delay.
  if (response.parts.empty()) response.parts.emplace_back();
  response.parts.front().bytes.insert(0, noise);
}

}  // namespace kvsim
