// Fuzzes the image reader and the programming phases: arbitrary bytes become
// Appflash.hex or Programs.hex, and a loader that answers "OK\r\n" to every
// frame takes the phase through the whole file. Every byte sent must be what
// a plain reading of the file calls for, the bar must stay within 0 to 100,
// and however the phase ends, the run must end idle with the file closed and
// nothing sent after a failure.
//
// Input: one option byte, then (with kPortFailsBit) the index of the frame
// byte the port refuses, then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "fuzz_rig.h"
#include "image_fixture.h"
#include "reference_image.h"
#include "run_texts.h"

namespace {

using kv::fuzz::Broken;
using kv::fuzz::Escaped;
using kv::fuzz::ReadReferenceLine;
using kv::fuzz::ReferenceLine;
using kv::fuzz::Require;
using namespace kv::upgrade;

constexpr std::uint8_t kDataFileBit = 0x10;        // Programs.hex rather than Appflash.hex
constexpr std::uint8_t kChemSetCurrentBit = 0x02;  // the verified application leads to the reset
constexpr std::uint8_t kPortFailsBit = 0x04;       // the port refuses one frame byte


const kv::testing::TempDir& ImageDirectory() {
  static const kv::testing::TempDir directory;
  return directory;
}

class PhaseRun {
 public:
  PhaseRun(const ImageProgramming& phase, std::string_view file, bool chemSetCurrent, long refusedByte)
      : phase_(phase),
        file_(file),
        chemSetCurrent_(chemSetCurrent),
        rig_(ImageDirectory().Path()),
        path_(ImageDirectory().Path() + "/" + phase.fileName) {
    rig_.port.failPutCharAt = refusedByte;
  }

  void Run() {
    // A run that has reached the phase's erase, which now reports success.
    rig_.engine.AppVersion = kInstalledVersion - 1;
    rig_.engine.ChemSetNumber = kInstalledChemSet - 1;
    rig_.engine.ProgramButtonClick();  // Start
    if (phase_.state == usProgramApp) {
      rig_.engine.BeginEraseApp();
      if (chemSetCurrent_) rig_.engine.ChemSetNumber = kInstalledChemSet;
    } else {
      rig_.engine.BeginEraseData();
    }
    rig_.port.TakeSent();
    rig_.Receive(kOkReply);

    const auto lines = kv::fuzz::SplitLines(file_);
    const ReferenceLine header = lines.empty() ? ReferenceLine{} : ReadReferenceLine(lines[0]);
    if (!header.passes || header.type != "S0") {
      return EndsInFailure("", path_ + phase_.badHeaderSuffix);
    }
    ExpectSent(phase_.command, "the phase's command");
    std::int64_t consumed = static_cast<std::int64_t>(lines[0].size());

    for (std::size_t i = 1;; ++i) {
      const std::size_t positionsBefore = rig_.window.requestedPositions.size();
      rig_.Receive(kOkReply);
      // In the data phase, blank lines are read on to see whether only blank
      // lines follow: then they are the end of the file.
      const bool blankRun =
          phase_.state == usProgramData && i < lines.size() && kv::fuzz::IsBlankLine(lines[i]);
      const std::size_t last =
          blankRun ? std::min(kv::fuzz::EndOfBlankLines(lines, i), lines.size() - 1) : i;
      for (std::size_t j = i; j <= last && j < lines.size(); ++j) {
        consumed += static_cast<std::int64_t>(kv::fuzz::ReadLength(lines[j]));
      }
      ExpectProgress(positionsBefore, static_cast<int>(
                                          consumed * 100 /
                                          static_cast<std::int64_t>(kv::fuzz::CopiedLength(file_))));
      if (blankRun) {
        if (kv::fuzz::EndOfBlankLines(lines, i) == lines.size()) {
          return EndsInSuccess(kResetCommand, usReset);
        }
        return EndsInFailure("", ErrorReading());
      }
      if (i == lines.size()) {
        // Only the data phase may end at the end of its file.
        if (phase_.state == usProgramApp) return EndsInFailure("", ErrorReading());
        return EndsInSuccess(kResetCommand, usReset);
      }
      const ReferenceLine line = ReadReferenceLine(lines[i]);
      if (line.frame) {
        if (!Transfers(*line.frame, kRecordAckWaitMs)) return;
      } else if (line.passes && line.type == "S7") {
        const std::string marker(1, static_cast<char>(kEndMarker));
        if (phase_.state == usProgramData) {
          if (!Transfers(marker, kRecordAckWaitMs)) return;
          continue;
        }
        if (!Transfers(marker, kChecksumVerdictWaitMs)) return;
        rig_.Receive(kChecksumOkReply);
        return EndsInSuccess(chemSetCurrent_ ? kResetCommand : kEraseDataCommand,
                             chemSetCurrent_ ? usReset : usEraseData);
      } else {
        // A damaged line, one too short for a whole frame, or another type.
        return EndsInFailure("", ErrorReading());
      }
    }
  }

 private:
  std::string ErrorReading() const { return kErrorReadingPrefix + path_ + "."; }

  void ExpectSent(const std::string& expected, const char* what) {
    const std::string sent = rig_.port.TakeSent();
    if (sent != expected) {
      Broken(std::string(what) + ": sent \"" + Escaped(sent) + "\", the file calls for \"" +
             Escaped(expected) + "\"");
    }
  }

  void ExpectProgress(std::size_t from, int percent) {
    const auto& positions = rig_.window.requestedPositions;
    for (std::size_t i = from; i < positions.size(); ++i) {
      Require(positions[i] >= 0 && positions[i] <= 100, "progress outside 0 to 100");
    }
    if (positions.size() <= from || positions[from] != percent) {
      Broken("progress after a line is not its share of the file: " + std::to_string(percent));
    }
  }

  // Sends one frame or end marker; false when the port refuses a byte of it,
  // which must end the run there.
  bool Transfers(const std::string& item, int interval) {
    const long refused = rig_.port.failPutCharAt;
    if (refused >= putChars_ && refused < putChars_ + std::ssize(item)) {
      // Nothing of the frame whose write failed reaches the line.
      EndsInFailure("", kv::fakes::FakePort::kRefusal);
      return false;
    }
    putChars_ += std::ssize(item);
    Require(item.size() <= 256, "a frame longer than 256 bytes");
    ExpectSent(item, "record");
    Require(rig_.engine.UpgradeState == phase_.state, "a record ended the phase");
    Require(rig_.FileOpen() == (interval == kRecordAckWaitMs), "file open after a record");
    Require(rig_.timer.running && rig_.timer.interval == interval, "response timer after a record");
    Require(rig_.window.messages.empty(), "message during a transfer");
    return true;
  }

  void EndsInFailure(const std::string& sent, const std::string& message) {
    ExpectSent(sent, "bytes of a failing step");
    if (rig_.window.messages.size() != 1 || rig_.window.messages[0].text != message) {
      Broken("a failure must show exactly \"" + message + "\"");
    }
    ExpectIdleAndQuiet();
  }

  void EndsInSuccess(const std::string& command, TUpgradeState next) {
    ExpectSent(command, "the command after the phase");
    Require(rig_.engine.UpgradeState == next, "state after the phase");
    Require(!rig_.FileOpen(), "file open after the phase");
    Require(rig_.window.messages.empty(), "message after a successful phase");
    rig_.engine.ProgramButtonClick();  // Cancel
    ExpectIdleAndQuiet();
  }

  // Idle, the file closed, and neither a late reply nor the clock makes the
  // engine send anything more.
  void ExpectIdleAndQuiet() {
    const std::size_t messages = rig_.window.messages.size();
    Require(rig_.Idle() && !rig_.FileOpen(), "run not idle with the file closed at its end");
    rig_.Receive(kOkReply);
    rig_.timer.Advance(kChecksumVerdictWaitMs + 1);
    Require(rig_.port.sent.empty(), "sent after the run ended");
    Require(rig_.Idle() && rig_.window.messages.size() == messages,
            "the run went on after its end");
    for (const int position : rig_.window.requestedPositions) {
      Require(position >= 0 && position <= 100, "progress outside 0 to 100");
    }
  }

  const ImageProgramming& phase_;
  std::string_view file_;
  bool chemSetCurrent_;
  kv::fuzz::FuzzRig rig_;
  std::string path_;
  long putChars_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  std::size_t fileStart = 1;
  long refusedByte = -1;
  if (options & kPortFailsBit) {
    if (size < 2) return 0;
    refusedByte = data[1];
    fileStart = 2;
  }
  const std::string_view file(reinterpret_cast<const char*>(data) + fileStart, size - fileStart);
  const ImageProgramming& phase = (options & kDataFileBit) ? kChemistryImage : kApplicationImage;
  ImageDirectory().Write(phase.fileName, std::string(file));
  PhaseRun(phase, file, (options & kChemSetCurrentBit) != 0, refusedByte).Run();
  return 0;
}
