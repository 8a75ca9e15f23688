#pragma once
// Follows the bytes the engine sends and stops at the first one the dialogue
// does not allow: each command must go out in the state it belongs to and
// after a command that may lead to it, and the bytes of a programming phase
// must be the records of its image file, whole and in file order. The image
// files are the dialogue's image steps (kImageSteps), each with its erase and
// programming command; the order they may come in is this checker's own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "fuzz_rig.h"
#include "upgrade_state.h"

namespace kv::fuzz {

class DialogueChecker {
 public:
  // The frames and end markers each image step's phase sends for its file,
  // in the order of kImageSteps.
  using ImageItems = std::array<std::vector<std::string>, upgrade::kImageStepCount>;
  explicit DialogueChecker(ImageItems items) : items_(std::move(items)) {}

  // A Start: the next command must be the first of a run.
  void Start() { Reset(Step{Kind::kNone}); }
  // A run begun in some state by calling its entry action: any command may come next.
  void StartAnywhere() { Reset(Step{Kind::kAny}); }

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
    // A file of blocks has no verdict: its phase is over only once all of it was sent.
    if (last_.kind == Kind::kProgram && InBlocks(last_.image) &&
        next_ != items_[last_.image].size()) {
      Fail("\"" + Escaped(text) + "\" before the whole " +
           upgrade::kImageSteps[last_.image]->fileName + " was sent");
    }
    last_ = step;
    lastText_ = text;
    next_ = 0;
  }

  void OnFrameByte(std::uint8_t byte, std::int32_t state) {
    if (last_.kind != Kind::kProgram || state != upgrade::kImageSteps[last_.image]->state) {
      Fail("frame byte in state " + std::to_string(state));
    }
    if (refused_) Fail("frame byte after the port refused one");
    const auto& items = items_[last_.image];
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
  enum class Kind {
    kNone,     // nothing yet since a Start
    kAny,      // a run begun in some state
    kPrompt,   // "\r\n", state 1
    kModel,    // "IID\r\n"
    kChemSet,  // "$PID\r\n"
    kSwitch,   // "$LDR\r"
    kWakeUp,   // "\r\n", state 5
    kErase,    // an image step's erase ("AE\r\n", "DE\r\n")
    kProgram,  // an image step's programming command ("AP\r\n", "DP\r\n") and the frames after it
    kReset,    // "RS\r\n"
  };
  struct Step {
    Kind kind;
    std::size_t image = 0;  // kErase, kProgram: which image step
  };

  static bool InBlocks(std::size_t image) {
    return upgrade::kImageSteps[image]->layout == image::ImageLayout::Blocks;
  }

  static std::optional<Step> StepOf(const std::string& text, std::int32_t state) {
    using namespace upgrade;
    struct Command {
      const char* text;
      std::int32_t state;
      Kind kind;
    };
    static constexpr Command kCommands[] = {
        {kWakeUpCommand, usWaitPrompt, Kind::kPrompt},
        {kIdentifyCommand, usWaitModel, Kind::kModel},
        {kChemSetCommand, usWaitChemSet, Kind::kChemSet},
        {kLoaderCommand, usSwitchMode, Kind::kSwitch},
        {kWakeUpCommand, usWaitLoader, Kind::kWakeUp},
        {kResetCommand, usReset, Kind::kReset},
    };
    for (const auto& command : kCommands) {
      if (text == command.text && state == command.state) return Step{command.kind};
    }
    for (std::size_t image = 0; image < kImageStepCount; ++image) {
      // FindStep gives an image's programming state the row of its erase.
      const DialogueStep& erase = *FindStep(kImageSteps[image]->state)->step;
      if (text == erase.command && state == erase.state) return Step{Kind::kErase, image};
      if (text == kImageSteps[image]->command && state == kImageSteps[image]->state) {
        return Step{Kind::kProgram, image};
      }
    }
    return std::nullopt;
  }

  // Which command may follow which. A phase's command comes once: the rest of
  // the erase notification whose "OK\r\n" began it is no erase report; and
  // the verdict of a single-block file is taken at any point of its phase.
  // An instrument found in its loader has every image erased and programmed,
  // in order; one that was identified, those it needs, in order.
  static bool Follows(Step last, Step next) {
    const bool laterErase = next.kind == Kind::kErase && next.image > last.image;
    switch (last.kind) {
      case Kind::kNone:
        return next.kind == Kind::kPrompt;
      case Kind::kAny:
        return true;
      case Kind::kPrompt:
        return next.kind == Kind::kModel || (next.kind == Kind::kErase && next.image == 0);
      case Kind::kModel:
        return next.kind == Kind::kChemSet;
      case Kind::kChemSet:
        return next.kind == Kind::kSwitch;
      case Kind::kSwitch:
        return next.kind == Kind::kWakeUp;
      case Kind::kWakeUp:
        return next.kind == Kind::kErase || next.kind == Kind::kReset;
      case Kind::kErase:
        return next.kind == Kind::kProgram && next.image == last.image;
      case Kind::kProgram:
        return laterErase || next.kind == Kind::kReset;
      case Kind::kReset:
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

  ImageItems items_;
  Step last_{Kind::kNone};
  std::string lastText_;
  std::size_t next_ = 0;    // the record of the current phase to come
  std::size_t offset_ = 0;  // bytes of it already sent
  bool refused_ = false;
};

}  // namespace kv::fuzz
