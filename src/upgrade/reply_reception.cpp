// Reply reception: the port's data-available notification builds the bytes
// into ReplyText and applies the current state's rule when a reply is
// complete.
#include "busy_flag.h"
#include "dialogue_texts.h"
#include "upgrade_engine.h"

namespace kv::upgrade {
namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr char kAppEraseFailedMessage[] = "Failed to erase application.";
constexpr char kDataEraseFailedMessage[] = "Failed to erase data.";
constexpr int kEraseCountMask = 0x7F;

}  // namespace

void UpgradeEngine::SerialPortTriggerAvail(std::uint16_t count) {
  if (!ReceiveEnabled) return;  // the bytes stay waiting in the port
  BusyFlag busy(ReceiveBusy);
  commTimer_.Stop();

  // The handling is chosen once per notification, by the state it found.
  const std::int32_t state = UpgradeState;
  switch (state) {
    case usSwitchMode:
      // The instrument is restarting into its loader and should be silent.
      // Whatever it sends now is dropped, so that it cannot join the loader's
      // "Ready", and the wait starts afresh: the wake-up goes out after a
      // whole interval of silence, never not at all.
      for (std::uint16_t i = 0; i < count; ++i) port_.GetChar();
      commTimer_.Start();
      return;
    case usEraseApp:
    case usEraseData:
      // Line mode: the erase reports one line per unit, often several in one
      // notification. The erase rules hold for every byte of it, even after a
      // rule has moved the run on.
      for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t byte = port_.GetChar();
        AppendToReply(byte);
        if (byte == kLineFeed) ApplyEraseLineRules(state);
      }
      break;
    case usWaitPrompt:
    case usWaitModel:
    case usWaitChemSet:
    case usWaitLoader:
    case usProgramApp:
    case usProgramData:
    case usReset: {
      // Whole-notification mode: a reply is complete when the notification's
      // last byte is LF. A zero byte is taken but adds nothing, and as the
      // last byte it completes nothing.
      std::uint8_t last = 0;
      for (std::uint16_t i = 0; i < count; ++i) {
        last = port_.GetChar();
        AppendToReply(last);
      }
      if (count > 0 && last == kLineFeed) ApplyReplyRule();
      break;
    }
    default:
      return;  // idle: nothing is taken and the timer stays stopped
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
  const bool application = eraseState == usEraseApp;
  if (ReplyText == kUnitErasedLine) {
    window_.SetProgressPosition(window_.ProgressPosition() + 1);
    ReplyText.clear();
  } else if (ReplyText == kOkReply) {
    if (application) {
      BeginProgramApp();
    } else {
      BeginProgramData();
    }
  } else if (ReplyText == kEraseFailedLine) {
    Refuse(RunEnding::InstrumentFailure,
           application ? kAppEraseFailedMessage : kDataEraseFailedMessage);
  } else {
    // The announcement of how many units the erase will take.
    window_.SetProgressMax(static_cast<std::uint8_t>(ReplyText.front()) & kEraseCountMask);
    ReplyText.clear();
  }
}

}  // namespace kv::upgrade
