// Reply reception: the port's data-available notification builds the bytes
// into ReplyText and applies the current state's rule when a reply is
// complete.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "busy_flag.h"
#include "dialogue_texts.h"
#include "upgrade_engine.h"

namespace kv::upgrade {
namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr int kEraseCountMask = 0x7F;
// Bytes a reply is taken from the port in at a time: a whole "OK" at once.
constexpr std::size_t kTakenAtOnce = 64;

// How the bytes of one notification are taken in a step.
enum class Reception {
  Nothing,            // left waiting; the timer stays stopped
  Drop,               // taken and dropped
  Lines,              // the rule is applied at every LF
  WholeNotification,  // the rule is applied when the last byte is LF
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
  // A run whose ending message is open takes nothing more either: the bytes
  // stay waiting in the port, and the next Start discards them.
  if (!ReceiveEnabled || ending_) return;
  EventScope event(*this);
  BusyFlag busy(ReceiveBusy);

  // The handling is chosen once per notification, by the state it found.
  const std::int32_t state = UpgradeState;
  const Reception reception = ReceptionOf(state);
  if (reception == Reception::Drop) {
    // The instrument is restarting into its loader and should be silent.
    // Whatever it sends now is dropped, so that it cannot join the loader's
    // "Ready"; the timer runs on and learns that it spoke (CommTimerTimer).
    for (std::uint16_t i = 0; i < count; ++i) port_.GetChar();
    heardWhileRestarting_ = true;
    return;
  }
  commTimer_.Stop();
  switch (reception) {
    case Reception::Nothing:
    case Reception::Drop:
      return;  // idle: nothing is taken and the timer stays stopped
    case Reception::Lines:
      // The erase reports one line per unit, often several in one
      // notification. Once a line has ended the erase (its "OK" began the
      // phase, or its "Failed" ended the run), the rest of the notification
      // is no erase report: it stays waiting, to be taken as the new state
      // takes bytes (or discarded by the next Start).
      for (std::uint16_t i = 0; i < count && UpgradeState == state && !ending_; ++i) {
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
      std::array<std::uint8_t, kTakenAtOnce> bytes;
      for (std::size_t taken = 0; taken < count;) {
        const auto asked = std::min<std::size_t>(bytes.size(), count - taken);
        const std::size_t got = port_.GetBytes(std::span(bytes).first(asked));
        for (const std::uint8_t byte : std::span(bytes).first(got)) AppendToReply(byte);
        if (got > 0) last = bytes[got - 1];
        taken += got;
        // Fewer than asked: the port refuses the next byte, as it does here.
        if (got < asked) {
          last = port_.GetChar();
          AppendToReply(last);
          ++taken;
        }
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
