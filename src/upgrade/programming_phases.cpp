// The programming phases: the image file of each is sent in lock step, every
// "OK" from the loader releasing the next line as one binary record frame.
#include "programming_phases.h"

#include <algorithm>
#include <exception>

#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "image_file.h"
#include "image_records.h"
#include "upgrade_engine.h"

namespace kv::upgrade {
namespace {

constexpr char kVerifyingStatus[] = "Verifying checksum...";
constexpr char kErrorReadingPrefix[] = "Error reading ";

int Percent(std::int64_t done, std::int64_t total) {
  return static_cast<int>(done * 100 / std::max<std::int64_t>(total, 1));
}

}  // namespace

const PhaseProfile kApplicationPhase{
    usProgramApp,
    "Upgrading instrument software...",
    "Appflash.hex",
    "Cannot open the file ",
    " is corrupted.",
    kProgramAppCommand,
    "Failed to program application.",
    true,
};

const PhaseProfile kChemistryPhase{
    usProgramData,
    "Upgrading chemistries...",
    "Programs.hex",
    "Cannot open the hex file ",
    " is not a valid Motorola S-record hex file.",
    kProgramDataCommand,
    "Failed to program data.",
    false,
};

void UpgradeEngine::BeginProgramApp() { BeginProgram(kApplicationPhase); }
void UpgradeEngine::BeginProgramData() { BeginProgram(kChemistryPhase); }

void UpgradeEngine::BeginProgram(const PhaseProfile& phase) {
  window_.SetStatusText(phase.statusText);
  window_.SetProgressPosition(0);
  window_.SetProgressMax(100);
  hexReader_.HexFileName = image::JoinImagePath(window_.ExecutableDirectory(), phase.fileName);
  if (!hexReader_.OpenHexFile()) {
    Refuse(phase.cannotOpenPrefix + hexReader_.HexFileName + ".");
    return;
  }
  if (!image::ReadHeader(hexReader_)) {
    Refuse(hexReader_.HexFileName + phase.badHeaderSuffix);
    return;
  }
  UpgradeState = phase.state;
  ReplyText.clear();
  // Not started here: the reply handler that called us starts the timer
  // with this interval when it returns.
  commTimer_.SetInterval(kRecordAckWaitMs);
  port_.PutString(phase.command);
}

void UpgradeEngine::ProgramReply(const PhaseProfile& phase) {
  if (ReplyText == kOkReply) {
    // After the application's end marker the file is closed and only a
    // verdict may come; an "OK" then is not one.
    if (!hexReader_.HexFile.IsOpen()) {
      Refuse(phase.failureMessage);
      return;
    }
    SendNextRecord(phase);
  } else if (phase.endsAtBlockEnd && ReplyText == kChecksumOkReply) {
    hexReader_.CloseHexFile();
    BeginEraseData();
  } else {
    Refuse(phase.failureMessage);
  }
}

void UpgradeEngine::SendNextRecord(const PhaseProfile& phase) {
  const image::RecordKind record = image::ReadNextRecord(hexReader_, frame_);
  window_.SetProgressPosition(Percent(hexReader_.HexBytesRead, hexReader_.HexFileSize));
  switch (record) {
    case image::RecordKind::Data:
      ReplyText.clear();
      SendFrame(frame_);
      return;
    case image::RecordKind::BlockEnd:
      if (phase.endsAtBlockEnd) {
        hexReader_.CloseHexFile();
        window_.SetStatusText(kVerifyingStatus);
        ReplyText.clear();
        if (SendFrame({kEndMarker})) commTimer_.SetInterval(kChecksumVerdictWaitMs);
      } else {
        // The end of one block of chemistry data; the file goes on.
        ReplyText.clear();
        SendFrame({kEndMarker});
      }
      return;
    case image::RecordKind::FileEnd:
      if (!phase.endsAtBlockEnd) {
        hexReader_.CloseHexFile();
        BeginResetInstrument();
        return;
      }
      break;  // the application image ended before its S7 record
    case image::RecordKind::Damaged:
      break;
  }
  Refuse(kErrorReadingPrefix + hexReader_.HexFileName + ".");
}

bool UpgradeEngine::SendFrame(const std::vector<std::uint8_t>& frame) {
  try {
    for (const auto byte : frame) port_.PutChar(byte);
    return true;
  } catch (const std::exception& error) {
    // A port that fails mid-frame ends the run at once: idle, with the file
    // closed, before the message is shown, so that a reply arriving while
    // the box is open cannot send another frame after the broken one.
    ResetToIdle();
    window_.ShowMessage(error.what(), MessageIcon::Warning);
    return false;
  }
}

}  // namespace kv::upgrade
