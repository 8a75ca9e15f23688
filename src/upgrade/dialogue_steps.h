#pragma once
// The dialogue with the instrument as one ordered table: a row per step, in
// the order a run takes them, saying what the step's entry shows and sends,
// how long the instrument may then stay silent, how its replies are judged
// and what a silence means. The image files are steps too: each erases its
// memory and then sends its file, and its row says whether it is due for an
// instrument, where the file is found and what the user is told when it
// fails. The engine's entries and rules, the check of the image files before
// anything is erased, the command line's --check, the image copies and the
// trace's state names all read this table.
//
// Adding an image: one ImageProgramming, one row between the last image and
// the reset, and its two states in upgrade_state.h.
#include <cstddef>
#include <cstdint>
#include <array>
#include <optional>

#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "image_records.h"
#include "upgrade_state.h"

namespace kv::upgrade {

// How a complete reply is judged in a step; it also says how the bytes of a
// notification are taken.
enum class ReplyRule {
  TakeNothing,      // no run: the bytes stay waiting, the timer stays stopped
  DropBytes,        // the instrument restarts: bytes are taken and dropped
  Prompt,           // "?" or "Ready": which mode the instrument is in
  Identification,   // the model and the software version
  ChemistrySet,     // the chemistry set, then the upgrade decision
  LoaderReady,      // "Ready" from the loader just woken
  EraseLines,       // an erase: the unit count, a line per unit, the verdict
  Reset,            // "OK" to the reset
};

// What the expiry of the response timer means in a step.
enum class TimeoutRule {
  StopTimer,     // no run: the timer is stopped
  WakeLoader,    // the instrument has had its time to restart into its loader
  NoConnection,  // the instrument fell silent: the run ends
};

// The thresholds of the upgrade decision. Versions are held times 100: 2.14
// is 214.
inline constexpr std::int32_t kLowestUpgradableVersion = 100;
inline constexpr std::int32_t kInstalledVersion = 215;
inline constexpr std::int32_t kInstalledChemSet = 35;

// What the instrument told of itself at the start of a run.
struct InstrumentFacts {
  std::int32_t appVersion = 0;  // times 100; 0 when unknown
  std::int32_t chemSet = 0;     // 0 when unknown
};

// The programming of one image file, entered when its erase has answered
// "OK": the file is sent in lock step, one record per "OK".
struct ImageProgramming {
  TUpgradeState state;
  const char* stateName;
  const char* statusText;
  const char* command;
  const char* fileName;
  // Whether this instrument needs the image.
  bool (*due)(const InstrumentFacts& instrument);
  // Messages; each is completed with the path as the phase built it.
  const char* eraseFailedMessage;
  const char* cannotOpenPrefix;  // + path + "."
  const char* badHeaderSuffix;   // path + this
  const char* failureMessage;    // a reply other than the ones that lead on
  // SingleBlock: the file ends at its S7 record, whose end marker is answered
  // by the instrument's verdict on the whole image. Blocks: every S7 ends a
  // block and the end of the file ends the phase.
  image::ImageLayout layout;
};

struct DialogueStep {
  TUpgradeState state;
  const char* stateName;
  const char* statusText;  // shown on entry; nullptr: the status line stays
  bool progressToZero;
  const char* command;  // sent on entry; nullptr: none
  int waitMs;           // the silence allowed after the command
  ReplyRule reply;
  TimeoutRule timeout;
  // Image steps: the row above is the erase, and this is what follows it.
  const ImageProgramming* image = nullptr;
};

// The programming of each image file, in the order a run programs them;
// each is named by the row of its erase below, and kImageSteps lists them.
inline constexpr ImageProgramming kApplicationImage{
    usProgramApp,
    "usProgramApp",
    "Upgrading instrument software...",
    kProgramAppCommand,
    "Appflash.hex",
    [](const InstrumentFacts& instrument) { return instrument.appVersion < kInstalledVersion; },
    "Failed to erase application.",
    "Cannot open the file ",
    " is corrupted.",
    "Failed to program application.",
    image::ImageLayout::SingleBlock,
};

inline constexpr ImageProgramming kChemistryImage{
    usProgramData,
    "usProgramData",
    "Upgrading chemistries...",
    kProgramDataCommand,
    "Programs.hex",
    [](const InstrumentFacts& instrument) { return instrument.chemSet < kInstalledChemSet; },
    "Failed to erase data.",
    "Cannot open the hex file ",
    " is not a valid Motorola S-record hex file.",
    "Failed to program data.",
    image::ImageLayout::Blocks,
};

// Every step, in the order a run takes them; idle first.
inline constexpr DialogueStep kDialogueSteps[] = {
    {usIdle, "usIdle", nullptr, false, nullptr, 0, ReplyRule::TakeNothing,
     TimeoutRule::StopTimer},
    {usWaitPrompt, "usWaitPrompt", "Checking for instrument...", true, kWakeUpCommand,
     kCommandReplyWaitMs, ReplyRule::Prompt, TimeoutRule::NoConnection},
    {usWaitModel, "usWaitModel", "Checking instrument model...", false, kIdentifyCommand,
     kCommandReplyWaitMs, ReplyRule::Identification, TimeoutRule::NoConnection},
    {usWaitChemSet, "usWaitChemSet", "Checking chemistry set...", false, kChemSetCommand,
     kCommandReplyWaitMs, ReplyRule::ChemistrySet, TimeoutRule::NoConnection},
    // Silence is the way on here: the instrument restarts into its loader.
    {usSwitchMode, "usSwitchMode", "Switching to program mode...", false, kLoaderCommand,
     kLoaderRestartWaitMs, ReplyRule::DropBytes, TimeoutRule::WakeLoader},
    // Entered when the restart's wait is over; the status line stays.
    {usWaitLoader, "usWaitLoader", nullptr, false, kWakeUpCommand, kLoaderReadyWaitMs,
     ReplyRule::LoaderReady, TimeoutRule::NoConnection},
    {usEraseApp, "usEraseApp", "Erasing instrument software...", true, kEraseAppCommand,
     kCommandReplyWaitMs, ReplyRule::EraseLines, TimeoutRule::NoConnection, &kApplicationImage},
    {usEraseData, "usEraseData", "Erasing old chemistries...", true, kEraseDataCommand,
     kCommandReplyWaitMs, ReplyRule::EraseLines, TimeoutRule::NoConnection, &kChemistryImage},
    {usReset, "usReset", "Reseting the instrument...", false, kResetCommand,
     kCommandReplyWaitMs, ReplyRule::Reset, TimeoutRule::NoConnection},
};

// The image steps are the erases: each is followed by its programming. (Told
// by the rule, not by the pointer, which a constant expression may not compare
// with null in every build.)
constexpr bool IsImageStep(const DialogueStep& step) {
  return step.reply == ReplyRule::EraseLines;
}

constexpr std::size_t CountImageSteps() {
  std::size_t images = 0;
  for (const DialogueStep& step : kDialogueSteps) {
    if (IsImageStep(step)) ++images;
  }
  return images;
}
inline constexpr std::size_t kImageStepCount = CountImageSteps();

// The image steps, in the order a run programs them.
inline constexpr auto kImageSteps = [] {
  std::array<const ImageProgramming*, kImageStepCount> images{};
  std::size_t next = 0;
  for (const DialogueStep& step : kDialogueSteps) {
    if (IsImageStep(step)) images[next++] = step.image;
  }
  return images;
}();

namespace steps_detail {
constexpr int RowsOf(std::int32_t state) {
  int rows = 0;
  for (const DialogueStep& step : kDialogueSteps) {
    if (step.state == state) ++rows;
    if (IsImageStep(step) && step.image->state == state) ++rows;
  }
  return rows;
}
constexpr bool EveryStateHasOneRow() {
  for (std::int32_t state = usIdle; state <= kLastState; ++state) {
    if (RowsOf(state) != 1) return false;
  }
  return kDialogueSteps[0].state == usIdle;
}
}  // namespace steps_detail
// Every state has exactly one row, so that none is without its reply and
// timeout rules, and no number serves twice; idle comes first.
static_assert(steps_detail::EveryStateHasOneRow(), "each state needs exactly one row");

// The step a state belongs to: its own row, or for a programming state the
// row of the image's erase. nullopt for a number that is no state.
struct StepOfState {
  const DialogueStep* step;
  bool programming;  // the state is the programming of step->image
  const char* StateName() const { return programming ? step->image->stateName : step->stateName; }
};
std::optional<StepOfState> FindStep(std::int32_t state);

// The row of a command step; every state but the programming ones has one.
const DialogueStep& StepOf(TUpgradeState state);

// Where an image step stands in kImageSteps.
std::size_t ImageIndex(const ImageProgramming& image);

}  // namespace kv::upgrade
