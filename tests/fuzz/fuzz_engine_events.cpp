// Fuzzes the upgrade engine with scripts of events: bytes arriving in
// notifications of any size, the clock moving on, Start and Cancel, bytes
// arriving while a message box is open, and runs begun in any state. The image
// files are small valid ones. After every event the state is one of 0 to 10,
// neither handler is marked busy, an idle engine holds no image file open and
// sent nothing unless Start was pressed; every byte sent is checked as it goes
// out (DialogueChecker).
//
// Script, one event after another (text fields end at '|' or at the end):
//   >text|  the bytes arrive and the port notifies of all that wait
//   <text|  the bytes arrive; no notification yet
//   n       the port notifies of all that wait
//   @text|ms|  the next message box to open receives these bytes while it is
//           open, and stays open while the clock moves on by ms
//   +ms|    the clock moves on (decimal, at most 60000)
//   S       the Start/Cancel button is clicked
//   Jsv     when idle: Start, then the entry action of state s ('2' to '9', 'R'
//           for the reset), with version 2.14 or 2.15 (bit 0 of v) and
//           chemistry set 34 or 35 (bit 1 of v)
//   Fk|     the k-th frame byte from now (decimal) is refused by the port
// Any other byte is skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "button_captions.h"
#include "dialogue_checker.h"
#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "fuzz_rig.h"
#include "image_fixture.h"
#include "reference_image.h"

namespace {

using kv::fuzz::Broken;
using kv::fuzz::Require;
using kv::testing::SRecord;
using namespace kv::upgrade;

constexpr long kLongestAdvanceMs = 60000;
constexpr int kDeepestBoxes = 3;

// The image files, in the order of kImageSteps. Record data that looks like
// the dialogue's own texts, so that a frame taken for a command (or the
// reverse) shows.
const std::string kImageFiles[] = {
    // The application.
    kv::testing::kHeader + SRecord("S3", 0x1000, {0x0D, 0x0A, 0x00, 'O', 'K', 0x0D, 0x0A}) +
        SRecord("S3", 0x1007, {0xFF}) + SRecord("S3", 0x1008, {}) + kv::testing::kEnd +
        SRecord("S3", 0x2000, {0x55}),  // after the end record: never read
    // The chemistry data.
    kv::testing::kHeader + SRecord("S3", 0x8000, {0x11, 0x22}) + kv::testing::kEnd +
        SRecord("S3", 0x9000, {'R', 'S', 0x0D, 0x0A}) + SRecord("S3", 0x9004, {0x00}) +
        kv::testing::kEnd,
};
static_assert(std::size(kImageFiles) == kImageStepCount);

const kv::testing::TempDir& ImageDirectory() {
  static const kv::testing::TempDir directory;
  static const bool written = [] {
    for (std::size_t i = 0; i < kImageStepCount; ++i) {
      directory.Write(kImageSteps[i]->fileName, kImageFiles[i]);
    }
    return true;
  }();
  static_cast<void>(written);
  return directory;
}

// What each phase sends, as a plain reading of its file says.
kv::fuzz::DialogueChecker::ImageItems ReferenceItems() {
  kv::fuzz::DialogueChecker::ImageItems items;
  for (std::size_t i = 0; i < kImageStepCount; ++i) {
    items[i] = kv::fuzz::ReferenceTransfer(
        kImageFiles[i], kImageSteps[i]->layout == kv::image::ImageLayout::SingleBlock);
  }
  return items;
}

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size)
      : text_(reinterpret_cast<const char*>(data), size) {}

  bool AtEnd() const { return text_.empty(); }
  char Next() {
    if (text_.empty()) return '\0';
    const char c = text_.front();
    text_.remove_prefix(1);
    return c;
  }
  std::string_view Field() {
    const std::size_t end = std::min(text_.find('|'), text_.size());
    const std::string_view field = text_.substr(0, end);
    text_.remove_prefix(std::min(end + 1, text_.size()));
    return field;
  }
  long Number(long most) {
    long value = 0;
    for (const char c : Field()) {
      if (c >= '0' && c <= '9') value = std::min(most, value * 10 + (c - '0'));
    }
    return value;
  }

 private:
  std::string_view text_;
};

class EventRun {
 public:
  EventRun() : rig_(ImageDirectory().Path()), checker_(ReferenceItems()) {
    rig_.port.onString = [this](const kv::Text& text) {
      checker_.OnCommand(text, rig_.engine.UpgradeState);
    };
    rig_.port.onChar = [this](std::uint8_t byte) {
      checker_.OnFrameByte(byte, rig_.engine.UpgradeState);
    };
    rig_.port.onCharRefused = [this] { checker_.OnFrameByteRefused(); };
    rig_.window.duringMessage = [this] { WhileBoxIsOpen(); };
  }

  void Run(Script& script) {
    while (!script.AtEnd()) {
      const bool idleBefore = rig_.Idle();
      const std::size_t sentBefore = rig_.port.sent.size() + rig_.port.queued.size();
      bool started = false;
      try {
        started = Apply(script);
      } catch (const std::exception& error) {
        Broken(std::string("exception escaped the engine: ") + error.what());
      }
      CheckBetweenEvents();
      if (idleBefore && !started && rig_.port.sent.size() + rig_.port.queued.size() != sentBefore) {
        Broken("sent while idle, with no Start");
      }
    }
  }

 private:
  // Applies the next event; true when it was a Start.
  bool Apply(Script& script) {
    switch (script.Next()) {
      case '>':
        rig_.Receive(script.Field());
        return false;
      case '<':
        rig_.port.Arrive(script.Field());
        return false;
      case 'n':
        rig_.Notify();
        return false;
      case '@': {
        std::string bytes(script.Field());
        whileBoxOpen_.push_back({std::move(bytes), script.Number(kLongestAdvanceMs)});
        return false;
      }
      case '+':
        rig_.timer.Advance(script.Number(kLongestAdvanceMs));
        return false;
      case 'S':
        return Click();
      case 'J': {
        const char state = script.Next();
        const char values = script.Next();
        return StartIn(state, values);
      }
      case 'F':
        rig_.port.failPutCharAt = rig_.port.putChars + script.Number(1 << 20);
        return false;
      default:
        return false;
    }
  }

  bool Click() {
    const bool start = rig_.window.caption == kStartCaption;
    if (start) checker_.Start();
    rig_.port.Drain();
    const std::size_t sentBefore = rig_.port.sent.size();
    rig_.engine.ProgramButtonClick();
    rig_.port.Drain();
    const std::string_view sent = std::string_view(rig_.port.sent).substr(sentBefore);
    if (start) {
      Require(sent == kWakeUpCommand && rig_.engine.UpgradeState == usWaitPrompt,
              "Start must send CR LF and wait for the prompt");
    } else {
      Require(sent.empty() && rig_.Idle() && !rig_.FileOpen(),
              "Cancel must send nothing and leave the engine idle with no file open");
    }
    return start;
  }

  bool StartIn(char state, char values) {
    if (!rig_.Idle()) return false;
    // Each image current, or due.
    rig_.engine.AppVersion = (values & 1) ? kInstalledVersion : kInstalledVersion - 1;
    rig_.engine.ChemSetNumber = (values & 2) ? kInstalledChemSet : kInstalledChemSet - 1;
    Click();
    checker_.StartAnywhere();
    using Entry = void (UpgradeEngine::*)();
    static constexpr std::pair<char, Entry> kEntries[] = {
        {'2', &UpgradeEngine::BeginCheckModel},      {'3', &UpgradeEngine::BeginCheckChemSet},
        {'4', &UpgradeEngine::BeginSwitchMode},      {'5', &UpgradeEngine::BeginSwitchMode},
        {'6', &UpgradeEngine::BeginEraseApp},        {'7', &UpgradeEngine::BeginProgramApp},
        {'8', &UpgradeEngine::BeginEraseData},       {'9', &UpgradeEngine::BeginProgramData},
        {'R', &UpgradeEngine::BeginResetInstrument},
    };
    for (const auto& [key, entry] : kEntries) {
      if (key == state) (rig_.engine.*entry)();
    }
    rig_.port.Drain();
    if (state == '5') rig_.timer.Advance(rig_.timer.interval);  // the loader is woken up
    return true;
  }

  // A box is modal, but the port's notifications and the response timer
  // still reach the engine.
  void WhileBoxIsOpen() {
    if (whileBoxOpen_.empty() || openBoxes_ == kDeepestBoxes) return;
    ++openBoxes_;
    const BoxEvent event = std::move(whileBoxOpen_.front());
    whileBoxOpen_.pop_front();
    // Every message ends its run: while it is open, nothing is taken and
    // nothing goes out.
    rig_.port.Drain();
    const std::size_t sentBefore = rig_.port.sent.size();
    rig_.Receive(event.bytes);
    rig_.timer.Advance(event.milliseconds);
    rig_.port.Drain();
    Require(rig_.port.sent.size() == sentBefore, "sent while a message that ends the run is open");
    --openBoxes_;
  }

  void CheckBetweenEvents() {
    const auto& engine = rig_.engine;
    Require(engine.UpgradeState >= usIdle && engine.UpgradeState <= usReset,
            "state outside 0 to 10");
    Require(!engine.ReceiveBusy && !engine.TimerBusy, "a handler still marked busy");
    if (rig_.Idle()) Require(!rig_.FileOpen(), "image file open while idle");
  }

  kv::fuzz::FuzzRig rig_;
  kv::fuzz::DialogueChecker checker_;
  struct BoxEvent {
    std::string bytes;
    long milliseconds;
  };
  std::deque<BoxEvent> whileBoxOpen_;
  int openBoxes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  EventRun().Run(script);
  return 0;
}
