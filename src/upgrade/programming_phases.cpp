// The programming phases: the image file of each is sent in lock step, every
// "OK" from the loader releasing the next line as one binary record frame.
#include <algorithm>
#include <cstddef>
#include <exception>

#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "image_check.h"
#include "image_stop_message.h"
#include "run_texts.h"
#include "upgrade_engine.h"

namespace kv::upgrade {
namespace {

int Percent(std::int64_t done, std::int64_t total) {
  return static_cast<int>(done * 100 / std::max<std::int64_t>(total, 1));
}

}  // namespace

// One public entry per image, which the fuzzer and the dialogue tests call.
static_assert(kImageStepCount == 2, "a new image file needs its own BeginProgram entry");
void UpgradeEngine::BeginProgramApp() { BeginProgram(kApplicationImage); }
void UpgradeEngine::BeginProgramData() { BeginProgram(kChemistryImage); }

void UpgradeEngine::BeginProgram(const ImageProgramming& image) {
  recordAhead_ = false;
  window_.SetStatusText(image.statusText);
  window_.SetProgressPosition(0);
  window_.SetProgressMax(100);
  hexReader_.HexFileName = ImagePath(image);
  // The copy checked before the erase. A phase entered without that check
  // (only ever called on its own) opens the file itself.
  image::ImageFile& copy = copiedImages_[ImageIndex(image)].copy;
  const bool opened = copy.IsOpen() && !hexReader_.HexFile.IsOpen()
                          ? hexReader_.TakeOverHexFile(copy)
                          : hexReader_.OpenHexFile();
  if (!opened) {
    Refuse(RunEnding::ImageProblem, image.cannotOpenPrefix + hexReader_.HexFileName + ".",
           hexReader_.HexFile.Failure());
    return;
  }
  if (!image::ReadHeader(hexReader_)) {
    Refuse(RunEnding::ImageProblem, hexReader_.HexFileName + image.badHeaderSuffix);
    return;
  }
  window_.StateEntered(image.state);
  UpgradeState = image.state;
  ReplyText.clear();
  // Not started here: the reply handler that called us starts the timer
  // with this interval when it returns.
  commTimer_.SetInterval(kRecordAckWaitMs);
  port_.PutString(image.command);
}

void UpgradeEngine::ProgramReply(const ImageProgramming& image) {
  const bool verdictAwaited = image.layout == image::ImageLayout::SingleBlock;
  if (ReplyText == kOkReply) {
    // After the application's end marker the file is closed and only a
    // verdict may come; an "OK" then is not one.
    if (!hexReader_.HexFile.IsOpen()) {
      Refuse(RunEnding::InstrumentFailure, image.failureMessage);
      return;
    }
    SendNextRecord(image);
  } else if (verdictAwaited && ReplyText == kChecksumOkReply) {
    hexReader_.CloseHexFile();
    BeginImageStep(ImageIndex(image) + 1);
  } else {
    Refuse(RunEnding::InstrumentFailure, image.failureMessage);
  }
}

void UpgradeEngine::ReadRecord(const ImageProgramming& image) {
  image::ReadNextRecord(hexReader_, image.layout, record_);
  recordBytesRead_ = hexReader_.HexBytesRead;
}

// Once a frame has gone, the next record is read while the instrument takes
// the frame (ComPort sends a whole frame at once), so that its "OK" finds the
// next frame ready. What that record holds counts only when the "OK" comes,
// as if it had been read then.
void UpgradeEngine::SendNextRecord(const ImageProgramming& image) {
  if (!recordAhead_) ReadRecord(image);
  recordAhead_ = false;
  window_.SetProgressPosition(Percent(recordBytesRead_, hexReader_.HexFileSize));
  const auto readAhead = [&] {
    if (!hexReader_.HexFile.IsOpen()) return;
    ReadRecord(image);
    recordAhead_ = true;
  };
  switch (record_.kind) {
    case image::RecordKind::Data:
      ReplyText.clear();
      if (SendFrame(record_.frame)) {
        window_.FrameSent(record_.frame.size());
        readAhead();
      }
      break;
    case image::RecordKind::BlockEnd:
      // The end of one block of chemistry data; the file goes on.
      ReplyText.clear();
      if (SendFrame({kEndMarker})) readAhead();
      break;
    case image::RecordKind::ImageEnd:
      hexReader_.CloseHexFile();
      if (image.layout == image::ImageLayout::Blocks) {
        BeginImageStep(ImageIndex(image) + 1);
        break;
      }
      // The instrument now checks the whole application it has received.
      window_.SetStatusText(kVerifyingStatus);
      ReplyText.clear();
      if (SendFrame({kEndMarker})) commTimer_.SetInterval(kChecksumVerdictWaitMs);
      break;
    case image::RecordKind::Damaged:
      Refuse(RunEnding::ImageProblem,
             ImageStopMessage(image, hexReader_.HexFileName, image::ImageCheck::Outcome::Damaged),
             record_.problem);
      break;
  }
}

bool UpgradeEngine::SendFrame(const std::vector<std::uint8_t>& frame) {
  try {
    port_.PutBytes(frame);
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
    window_.ShowMessage({error.what(), MessageIcon::Warning, {}, LastEnding});
    return false;
  }
}

}  // namespace kv::upgrade
