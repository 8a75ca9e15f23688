// Reply reception: the port's data-available notification builds the bytes
// into ReplyText and applies the current state's rule when a reply is
// complete.
#include "busy_flag.h"
#include "dialogue_texts.h"
#include "upgrade_engine.h"

namespace kv::upgrade {
namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr int kEraseCountMask = 0x7F;

// How the bytes of one notification are taken in a step.
enum class Reception {
  Nothing,             // left waiting; the timer stays stopped
  Drop,                // taken and dropped
  Lines,               // the rule is applied at every LF
  WholeNotification,   // the rule is applied when the last byte is LF
};

Reception ReceptionOf(std::int32_t state) {
  const auto found = FindStep(state);
  if (!found) return Reception::Nothing;
  if (found->programming) return Reception::WholeNotification;
  switch (found->step->reply) {
    case ReplyRule::TakeNothing:
      return Reception::Nothing;
    case ReplyRule::DropBytes:
      return Reception::Drop;
    case ReplyRule::EraseLines:
      return Reception::Lines;
    case ReplyRule::Prompt:
    case ReplyRule::Identification:
    case ReplyRule::ChemistrySet:
    case ReplyRule::LoaderReady:
    case ReplyRule::Reset:
      return Reception::WholeNotification;
  }
  return Reception::Nothing;
}

}  // namespace

void UpgradeEngine::SerialPortTriggerAvail(std::uint16_t count) {
  if (!ReceiveEnabled) return;  // the bytes stay waiting in the port
  EventScope event(*this);
  BusyFlag busy(ReceiveBusy);
  commTimer_.Stop();

  // The handling is chosen once per notification, by the state it found.
  const std::int32_t state = UpgradeState;
  switch (ReceptionOf(state)) {
    case Reception::Nothing:
      return;  // idle: nothing is taken and the timer stays stopped
    case Reception::Drop:
      // The instrument is restarting into its loader and should be silent.
      // Whatever it sends now is dropped, so that it cannot join the loader's
      // "Ready", and the wait starts afresh: the wake-up goes out after a
      // whole interval of silence, never not at all.
      for (std::uint16_t i = 0; i < count; ++i) port_.GetChar();
      commTimer_.Start();
      return;
    case Reception::Lines:
      // The erase reports one line per unit, often several in one
      // notification. The erase rules hold for every byte of it, even after
      // a rule has moved the run on.
      for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t byte = port_.GetChar();
        AppendToReply(byte);
        if (byte == kLineFeed) ApplyEraseLineRules(state);
      }
      break;
    case Reception::WholeNotification: {
      // A reply is complete when the notification's last byte is LF. A zero
      // byte is taken but adds nothing, and as the last byte it completes
      // nothing.
      std::uint8_t last = 0;
      for (std::uint16_t i = 0; i < count; ++i) {
        last = port_.GetChar();
        AppendToReply(last);
      }
      if (count > 0 && last == kLineFeed) ApplyReplyRule();
      break;
    }
  }
  // Whatever the rule did, the timer counts silence from here, with whatever
  // interval the rule has left set.
  commTimer_.Start();
}

void UpgradeEngine::AppendToReply(std::uint8_t byte) {
  // A zero byte is taken but never spoils a comparison.
  if (byte != 0 && ReplyText.size() < kLongestReply) ReplyText += static_cast<char>(byte);
}

void UpgradeEngine::ApplyEraseLineRules(std::int32_t eraseState) {
  const ImageProgramming& image = *FindStep(eraseState)->step->image;
  if (ReplyText == kUnitErasedLine) {
    window_.SetProgressPosition(window_.ProgressPosition() + 1);
    ReplyText.clear();
  } else if (ReplyText == kOkReply) {
    BeginProgram(image);
  } else if (ReplyText == kEraseFailedLine) {
    Refuse(RunEnding::InstrumentFailure, image.eraseFailedMessage);
  } else {
    // The announcement of how many units the erase will take.
    window_.SetProgressMax(static_cast<std::uint8_t>(ReplyText.front()) & kEraseCountMask);
    ReplyText.clear();
  }
}

}  // namespace kv::upgrade
