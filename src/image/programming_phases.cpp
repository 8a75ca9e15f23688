#include "programming_phases.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "image_file.h"
#include "record_frame.h"

namespace kv::image {
namespace {

constexpr char kOkReply[] = "OK\r\n";
constexpr char kChecksumOkReply[] = "Checksum OK\r\n";
constexpr char kVerifyingStatus[] = "Verifying checksum...";
constexpr char kErrorReadingPrefix[] = "Error reading ";
constexpr std::uint8_t kEndMarker = 0x00;
constexpr int kRecordTimeoutMs = 1000;
constexpr int kVerdictTimeoutMs = 15000;

int Percent(std::int64_t done, std::int64_t total) {
  return static_cast<int>(done * 100 / std::max<std::int64_t>(total, 1));
}

}  // namespace

const PhaseProfile kApplicationPhase{
    PhaseKind::Application,
    "Upgrading instrument software...",
    "Appflash.hex",
    "Cannot open the file ",
    " is corrupted.",
    "AP\r\n",
    "Failed to program application.",
};

const PhaseProfile kChemistryPhase{
    PhaseKind::ChemistryData,
    "Upgrading chemistries...",
    "Programs.hex",
    "Cannot open the hex file ",
    " is not a valid Motorola S-record hex file.",
    "DP\r\n",
    "Failed to program data.",
};

void ProgrammingPhases::BeginProgram(const PhaseProfile& phase) {
  host_.SetStatusText(phase.statusText);
  host_.SetProgressPosition(0);
  host_.SetProgressMax(100);
  reader_.HexFileName = JoinImagePath(host_.ExecutableDirectory(), phase.fileName);
  if (!reader_.OpenHexFile()) {
    Fail(phase.cannotOpenPrefix + reader_.HexFileName + ".");
    return;
  }
  reader_.ReadHexLine();
  reader_.ParseHexLine();
  if (reader_.RecType != "S0") {
    Fail(reader_.HexFileName + phase.badHeaderSuffix);
    return;
  }
  host_.EnterPhase(phase.kind);
  host_.EmptyReplyText();
  // The reply handler that called us starts the timer with this interval.
  host_.SetResponseInterval(kRecordTimeoutMs);
  host_.PutString(phase.command);
}

void ProgrammingPhases::ReplyRule(const PhaseProfile& phase, const Text& replyText) {
  if (replyText == kOkReply) {
    // After the application's end marker the file is closed and only a
    // verdict may come; an "OK" then is not one.
    if (!reader_.HexFile.IsOpen()) {
      Fail(phase.failureMessage);
      return;
    }
    SendNextRecord(phase);
  } else if (phase.kind == PhaseKind::Application && replyText == kChecksumOkReply) {
    reader_.CloseHexFile();
    host_.FinishPhase(phase.kind);
  } else {
    Fail(phase.failureMessage);
  }
}

void ProgrammingPhases::SendNextRecord(const PhaseProfile& phase) {
  reader_.ReadHexLine();
  reader_.ParseHexLine();
  host_.SetProgressPosition(Percent(reader_.HexBytesRead, reader_.HexFileSize));
  const auto failReading = [this] { Fail(kErrorReadingPrefix + reader_.HexFileName + "."); };
  if (reader_.ReadFailed()) {
    failReading();
  } else if (reader_.RecType == "S3") {
    const auto frame = BuildRecordFrame(reader_.RecCount, reader_.RecAddress, reader_.RecData,
                                        reader_.RecChecksum);
    if (!frame) {
      failReading();
      return;
    }
    host_.EmptyReplyText();
    SendFrame(*frame);
  } else if (reader_.RecType == "S7" && phase.kind == PhaseKind::Application) {
    reader_.CloseHexFile();
    host_.SetStatusText(kVerifyingStatus);
    host_.EmptyReplyText();
    if (SendFrame({kEndMarker})) host_.SetResponseInterval(kVerdictTimeoutMs);
  } else if (reader_.RecType == "S7") {
    // The end of one block of chemistry data; the file goes on.
    host_.EmptyReplyText();
    SendFrame({kEndMarker});
  } else if (phase.kind == PhaseKind::ChemistryData && reader_.HexLine.empty()) {
    // Only the true end of the file ends the data phase: a damaged line also
    // leaves RecType empty, and must not pass for the end.
    reader_.CloseHexFile();
    host_.FinishPhase(phase.kind);
  } else {
    failReading();
  }
}

bool ProgrammingPhases::SendFrame(const std::vector<std::uint8_t>& frame) {
  try {
    for (const auto byte : frame) host_.PutChar(byte);
    return true;
  } catch (const std::exception& error) {
    // A port that fails mid-frame ends the run at once: idle, with the file
    // closed, before the message is shown, so that a reply arriving while
    // the box is open cannot send another frame after the broken one.
    host_.ResetToIdle();
    host_.ShowWarning(error.what());
    return false;
  }
}

void ProgrammingPhases::Fail(const Text& message) {
  host_.ShowWarning(message);
  host_.ResetToIdle();
}

}  // namespace kv::image
