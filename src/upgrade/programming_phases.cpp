// The programming phases: the image file of each is sent in lock step, every
// "OK" from the loader releasing the next line as one binary record frame.
#include "programming_phases.h"

#include <algorithm>
#include <exception>

#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "image_check.h"
#include "image_file.h"
#include "upgrade_engine.h"

namespace kv::upgrade {
namespace {

constexpr char kVerifyingStatus[] = "Verifying checksum...";
constexpr char kErrorReadingPrefix[] = "Error reading ";
constexpr char kNoImageDirectory[] =
    "The directory of this program could not be determined, so its image files cannot be found.";

int Percent(std::int64_t done, std::int64_t total) {
  return static_cast<int>(done * 100 / std::max<std::int64_t>(total, 1));
}

Text ErrorReading(const std::string& path) { return kErrorReadingPrefix + path + "."; }

}  // namespace

const PhaseProfile kApplicationPhase{
    usProgramApp,
    "Upgrading instrument software...",
    "Appflash.hex",
    "Cannot open the file ",
    " is corrupted.",
    kProgramAppCommand,
    "Failed to program application.",
    image::ImageLayout::SingleBlock,
};

const PhaseProfile kChemistryPhase{
    usProgramData,
    "Upgrading chemistries...",
    "Programs.hex",
    "Cannot open the hex file ",
    " is not a valid Motorola S-record hex file.",
    kProgramDataCommand,
    "Failed to program data.",
    image::ImageLayout::Blocks,
};

std::string ImageStopMessage(const PhaseProfile& phase, const std::string& path,
                             image::ImageCheck::Outcome outcome) {
  switch (outcome) {
    case image::ImageCheck::Outcome::CannotOpen:
      return phase.cannotOpenPrefix + path + ".";
    case image::ImageCheck::Outcome::BadHeader:
      return path + phase.badHeaderSuffix;
    case image::ImageCheck::Outcome::Damaged:
      return ErrorReading(path);
    case image::ImageCheck::Outcome::Complete:
      break;
  }
  return {};
}

std::string UpgradeEngine::ImagePath(const PhaseProfile& phase) const {
  return image::JoinImagePath(window_.ExecutableDirectory(), phase.fileName);
}

bool UpgradeEngine::ImagesWillProgram() {
  for (const PhaseProfile* phase : {&kApplicationPhase, &kChemistryPhase}) {
    if (!(phase == &kApplicationPhase ? ApplicationDue() : ChemistryDue())) continue;
    if (window_.ExecutableDirectory().empty()) {
      Refuse(RunEnding::ImageProblem, phase->cannotOpenPrefix + std::string(phase->fileName) + ".",
             kNoImageDirectory);
      return false;
    }
    const std::string path = ImagePath(*phase);
    const image::ImageCheck check = image::CheckImage(path, phase->layout);
    if (check.outcome != image::ImageCheck::Outcome::Complete) {
      Refuse(RunEnding::ImageProblem, ImageStopMessage(*phase, path, check.outcome),
             check.problem);
      return false;
    }
  }
  return true;
}

void UpgradeEngine::BeginProgramApp() { BeginProgram(kApplicationPhase); }
void UpgradeEngine::BeginProgramData() { BeginProgram(kChemistryPhase); }

void UpgradeEngine::BeginProgram(const PhaseProfile& phase) {
  window_.SetStatusText(phase.statusText);
  window_.SetProgressPosition(0);
  window_.SetProgressMax(100);
  hexReader_.HexFileName = ImagePath(phase);
  if (!hexReader_.OpenHexFile()) {
    Refuse(RunEnding::ImageProblem, phase.cannotOpenPrefix + hexReader_.HexFileName + ".",
           hexReader_.HexFile.Failure());
    return;
  }
  if (!image::ReadHeader(hexReader_)) {
    Refuse(RunEnding::ImageProblem, hexReader_.HexFileName + phase.badHeaderSuffix);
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
  const bool verdictAwaited = phase.layout == image::ImageLayout::SingleBlock;
  if (ReplyText == kOkReply) {
    // After the application's end marker the file is closed and only a
    // verdict may come; an "OK" then is not one.
    if (!hexReader_.HexFile.IsOpen()) {
      Refuse(RunEnding::InstrumentFailure, phase.failureMessage);
      return;
    }
    SendNextRecord(phase);
  } else if (verdictAwaited && ReplyText == kChecksumOkReply) {
    hexReader_.CloseHexFile();
    BeginEraseData();
  } else {
    Refuse(RunEnding::InstrumentFailure, phase.failureMessage);
  }
}

void UpgradeEngine::SendNextRecord(const PhaseProfile& phase) {
  image::ReadNextRecord(hexReader_, phase.layout, record_);
  window_.SetProgressPosition(Percent(hexReader_.HexBytesRead, hexReader_.HexFileSize));
  switch (record_.kind) {
    case image::RecordKind::Data:
      ReplyText.clear();
      SendFrame(record_.frame);
      break;
    case image::RecordKind::BlockEnd:
      // The end of one block of chemistry data; the file goes on.
      ReplyText.clear();
      SendFrame({kEndMarker});
      break;
    case image::RecordKind::ImageEnd:
      hexReader_.CloseHexFile();
      if (phase.layout == image::ImageLayout::Blocks) {
        BeginResetInstrument();
        break;
      }
      // The instrument now checks the whole application it has received.
      window_.SetStatusText(kVerifyingStatus);
      ReplyText.clear();
      if (SendFrame({kEndMarker})) commTimer_.SetInterval(kChecksumVerdictWaitMs);
      break;
    case image::RecordKind::Damaged:
      Refuse(RunEnding::ImageProblem, ErrorReading(hexReader_.HexFileName), record_.problem);
      break;
  }
}

bool UpgradeEngine::SendFrame(const std::vector<std::uint8_t>& frame) {
  try {
    for (const auto byte : frame) port_.PutChar(byte);
    return true;
  } catch (const std::exception& error) {
    // A port that fails mid-frame ends the run at once. The part of the
    // frame already queued must not reach the line, and the run is idle,
    // with the file closed, before the message is shown, so that a reply
    // arriving while the box is open cannot send another frame.
    try {
      port_.FlushOutBuffer();
    } catch (const std::exception&) {
      // A closed port has nothing queued.
    }
    LastEnding = RunEnding::NoConnection;
    ResetToIdle();
    window_.ShowMessage(error.what(), MessageIcon::Warning, {});
    return false;
  }
}

}  // namespace kv::upgrade
