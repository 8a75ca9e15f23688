#pragma once
// Follows the bytes the engine sends and stops at the first one the dialogue
// does not allow: each command must go out in the state it belongs to and
// after a command that may lead to it, and the bytes of a programming phase
// must be the records of its image file, whole and in file order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogue_texts.h"
#include "fuzz_rig.h"
#include "upgrade_state.h"

namespace kv::fuzz {

class DialogueChecker {
 public:
  // The frames and end markers each phase sends for its image file.
  DialogueChecker(std::vector<std::string> applicationItems, std::vector<std::string> dataItems)
      : applicationItems_(std::move(applicationItems)), dataItems_(std::move(dataItems)) {}

  // A Start: the next command must be the first of a run.
  void Start() { Reset(Step::kNone); }
  // A run begun in some state by calling its entry action: any command may come next.
  void StartAnywhere() { Reset(Step::kAny); }

  void OnCommand(const std::string& text, std::int32_t state) {
    const auto found = StepOf(text, state);
    if (!found) Fail("command \"" + Escaped(text) + "\" in state " + std::to_string(state));
    const Step step = *found;
    if (refused_) Fail("command \"" + Escaped(text) + "\" after the port refused a frame byte");
    if (offset_ != 0) Fail("command \"" + Escaped(text) + "\" in the middle of a frame");
    if (!Follows(last_, step)) {
      Fail("command \"" + Escaped(text) + "\" after " +
           (lastText_.empty() ? std::string("the Start") : "\"" + Escaped(lastText_) + "\""));
    }
    if (last_ == Step::kData && step == Step::kReset && next_ != dataItems_.size()) {
      Fail("reset before the whole data file was sent");
    }
    last_ = step;
    lastText_ = text;
    next_ = 0;
  }

  void OnFrameByte(std::uint8_t byte, std::int32_t state) {
    const bool application = last_ == Step::kApplication && state == upgrade::usProgramApp;
    const bool data = last_ == Step::kData && state == upgrade::usProgramData;
    if (!application && !data) Fail("frame byte in state " + std::to_string(state));
    if (refused_) Fail("frame byte after the port refused one");
    const auto& items = application ? applicationItems_ : dataItems_;
    if (next_ == items.size()) Fail("frame byte after the last record of the file");
    // A frame holds at most 255 bytes after its count byte.
    if (offset_ >= 256) Fail("a frame longer than 256 bytes");
    if (static_cast<std::uint8_t>(items[next_][offset_]) != byte) {
      Fail("byte " + std::to_string(offset_) + " of record " + std::to_string(next_) +
           " is not the file's");
    }
    if (++offset_ == items[next_].size()) {
      offset_ = 0;
      ++next_;
    }
  }

  void OnFrameByteRefused() { refused_ = true; }

 private:
  // The commands, by where they stand in a run.
  enum class Step {
    kNone,         // nothing yet since a Start
    kAny,          // a run begun in some state
    kPrompt,       // "\r\n", state 1
    kModel,        // "IID\r\n"
    kChemSet,      // "$PID\r\n"
    kSwitch,       // "$LDR\r"
    kWakeUp,       // "\r\n", state 5
    kEraseApp,     // "AE\r\n"
    kApplication,  // "AP\r\n" and the frames after it
    kEraseData,    // "DE\r\n"
    kData,         // "DP\r\n" and the frames after it
    kReset,        // "RS\r\n"
  };
  static std::optional<Step> StepOf(const std::string& text, std::int32_t state) {
    using namespace upgrade;
    struct Command {
      const char* text;
      std::int32_t state;
      Step step;
    };
    static constexpr Command kCommands[] = {
        {kWakeUpCommand, usWaitPrompt, Step::kPrompt},
        {kIdentifyCommand, usWaitModel, Step::kModel},
        {kChemSetCommand, usWaitChemSet, Step::kChemSet},
        {kLoaderCommand, usSwitchMode, Step::kSwitch},
        {kWakeUpCommand, usWaitLoader, Step::kWakeUp},
        {kEraseAppCommand, usEraseApp, Step::kEraseApp},
        {kProgramAppCommand, usProgramApp, Step::kApplication},
        {kEraseDataCommand, usEraseData, Step::kEraseData},
        {kProgramDataCommand, usProgramData, Step::kData},
        {kResetCommand, usReset, Step::kReset},
    };
    for (const auto& command : kCommands) {
      if (text == command.text && state == command.state) return command.step;
    }
    return std::nullopt;
  }

  // Which command may follow which. A phase's command comes once: the rest of
  // the erase notification whose "OK\r\n" began it is no erase report; and
  // "Checksum OK\r\n" is taken at any point of the application phase.
  static bool Follows(Step last, Step next) {
    switch (last) {
      case Step::kNone:
        return next == Step::kPrompt;
      case Step::kAny:
        return true;
      case Step::kPrompt:
        return next == Step::kModel || next == Step::kEraseApp;
      case Step::kModel:
        return next == Step::kChemSet;
      case Step::kChemSet:
        return next == Step::kSwitch;
      case Step::kSwitch:
        return next == Step::kWakeUp;
      case Step::kWakeUp:
        return next == Step::kEraseApp || next == Step::kEraseData || next == Step::kReset;
      case Step::kEraseApp:
        return next == Step::kApplication;
      case Step::kApplication:
        return next == Step::kEraseData || next == Step::kReset;
      case Step::kEraseData:
        return next == Step::kData;
      case Step::kData:
        return next == Step::kReset;
      case Step::kReset:
        return false;
    }
    return false;
  }

  void Reset(Step step) {
    last_ = step;
    lastText_.clear();
    next_ = 0;
    offset_ = 0;
    refused_ = false;
  }

  [[noreturn]] void Fail(const std::string& what) const { Broken("sent: " + what); }

  std::vector<std::string> applicationItems_;
  std::vector<std::string> dataItems_;
  Step last_ = Step::kNone;
  std::string lastText_;
  std::size_t next_ = 0;    // the record of the current phase to come
  std::size_t offset_ = 0;  // bytes of it already sent
  bool refused_ = false;
};

}  // namespace kv::fuzz
