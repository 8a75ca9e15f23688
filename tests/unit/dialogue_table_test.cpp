// The dialogue's words and its table of steps. Every text and byte the
// utility shows or sends is pinned here to its value, once; every other test
// names it by its constant, so that a text changed by mistake fails here and
// a text changed on purpose is changed here and in its header only.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "button_captions.h"
#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "idle_texts.h"
#include "line_settings.h"
#include "product_texts.h"
#include "run_texts.h"

namespace {

using namespace kv::upgrade;

// The tables pair each constant with its literal value. Literals are repeated here deliberately;
// writing a constant in the value column would compare it with itself and pin nothing.
TEST(DialogueWords, EveryTextAndByteHasItsValue) {
  struct Text {
    // Serves only to name the row when it fails.
    const char* what;
    // A string_view compares by content. With plain character pointers on both sides, the check
    // would compare addresses.
    std::string_view actual;
    std::string_view value;
  };
  // Line ends are part of each value: the loader command ends in CR alone, while the other
  // commands end in CR LF. The status texts of the two programming states are taken from the
  // images and not through StepOf, because those states have no row of their own in the table of
  // steps.
  const Text texts[] = {
      // Sent to the instrument.
      {"wake-up", kWakeUpCommand, "\r\n"},
      {"identify", kIdentifyCommand, "IID\r\n"},
      {"chemistry set", kChemSetCommand, "$PID\r\n"},
      {"loader", kLoaderCommand, "$LDR\r"},
      {"erase application", kEraseAppCommand, "AE\r\n"},
      {"program application", kProgramAppCommand, "AP\r\n"},
      {"erase data", kEraseDataCommand, "DE\r\n"},
      {"program data", kProgramDataCommand, "DP\r\n"},
      {"reset", kResetCommand, "RS\r\n"},
      // Looked for in its replies.
      {"prompt", kPromptReply, "?\r\n"},
      {"ready", kReadyReply, "Ready\r\n"},
      {"OK", kOkReply, "OK\r\n"},
      {"checksum OK", kChecksumOkReply, "Checksum OK\r\n"},
      {"unit erased", kUnitErasedLine, "*\r\n"},
      {"erase failed", kEraseFailedLine, "Failed\r\n"},
      {"model", kModel, "KV/7143"},
      // The status line, step by step.
      {"status usWaitPrompt", StepOf(usWaitPrompt).statusText, "Checking for instrument..."},
      {"status usWaitModel", StepOf(usWaitModel).statusText, "Checking instrument model..."},
      {"status usWaitChemSet", StepOf(usWaitChemSet).statusText, "Checking chemistry set..."},
      {"status usSwitchMode", StepOf(usSwitchMode).statusText, "Switching to program mode..."},
      {"status usEraseApp", StepOf(usEraseApp).statusText, "Erasing instrument software..."},
      {"status usProgramApp", kApplicationImage.statusText, "Upgrading instrument software..."},
      {"status verdict", kVerifyingStatus, "Verifying checksum..."},
      {"status usEraseData", StepOf(usEraseData).statusText, "Erasing old chemistries..."},
      {"status usProgramData", kChemistryImage.statusText, "Upgrading chemistries..."},
      {"status usReset", StepOf(usReset).statusText, "Reseting the instrument..."},
      {"status idle", kIdleStatus,
       "Instrument Serial Port Settings: 115200 baud, 8 bits, no parity."},
      {"status success", kSuccessStatus, "Programming successful!"},
      // The button.
      {"Start", kStartCaption, "&Start"},
      {"Cancel", kCancelCaption, "&Cancel"},
      // The messages a run ends with.
      {"no connection", kNoConnectionMessage,
       "No connection to instrument.\r\n\r\n1. Check instrument power.\r\n"
       "2. Check cable and port connections.\r\n3. Check instrument serial port settings.\r\n"
       "4. Try again."},
      {"not the model", kNotModelMessage, "The instrument is not a KV/7143."},
      {"factory upgrade", kFactoryUpgradeMessage, "This instrument requires a factory upgrade."},
      {"no upgrade", kNoUpgradeMessage, "This instrument does not require an upgrade."},
      {"error reading", kErrorReadingPrefix, "Error reading "},
      {"no image directory", kNoImageDirectory,
       "The directory of this program could not be determined, so its image files cannot be "
       "found."},
      // The image files and what each phase says of its own.
      {"application file", kApplicationImage.fileName, "Appflash.hex"},
      {"application erase failed", kApplicationImage.eraseFailedMessage,
       "Failed to erase application."},
      {"application cannot open", kApplicationImage.cannotOpenPrefix, "Cannot open the file "},
      {"application bad header", kApplicationImage.badHeaderSuffix, " is corrupted."},
      {"application failed", kApplicationImage.failureMessage, "Failed to program application."},
      {"data file", kChemistryImage.fileName, "Programs.hex"},
      {"data erase failed", kChemistryImage.eraseFailedMessage, "Failed to erase data."},
      {"data cannot open", kChemistryImage.cannotOpenPrefix, "Cannot open the hex file "},
      {"data bad header", kChemistryImage.badHeaderSuffix,
       " is not a valid Motorola S-record hex file."},
      {"data failed", kChemistryImage.failureMessage, "Failed to program data."},
      // The window and the command line (the caption's version: below).
      {"port not available", kv::app::kPortNotAvailableMessage,
       "The selected serial port is not available."},
  };
  // EXPECT and not ASSERT, so that one run lists every text that differs.
  for (const Text& text : texts) {
    EXPECT_EQ(text.actual, text.value) << text.what;
  }

  struct Number {
    const char* what;
    // Wide enough for the sizes, waits and line settings to share one table.
    long long actual;
    long long value;
  };
  // The bits per byte follow from the settings above them: 1 start bit, 8 data bits, no parity bit
  // and 1 stop bit make 10, so 115200 baud carries 11520 bytes a second. A change to one of these
  // settings must be carried into that sum.
  const Number numbers[] = {
      {"end marker", kEndMarker, 0x00},
      {"longest reply", static_cast<long long>(kLongestReply), 4096},
      {"model length", kModelLength, 7},
      {"lowest upgradable version", kLowestUpgradableVersion, 100},
      {"command reply wait", kCommandReplyWaitMs, 3000},
      {"loader restart wait", kLoaderRestartWaitMs, 3000},
      {"loader ready wait", kLoaderReadyWaitMs, 3000},
      {"record OK wait", kRecordAckWaitMs, 1000},
      {"checksum verdict wait", kChecksumVerdictWaitMs, 15000},
      // The line: 115200 baud, 8N1.
      {"line baud", kLineBaud, 115200},
      {"line data bits", kLineDataBits, 8},
      {"line parity bits", kLineParity == LineParity::None ? 0 : 1, 0},
      {"line stop bits", kLineStopBits, 1},
      {"line bits per byte", kLineBitsPerByte, 10},
  };
  for (const Number& number : numbers) {
    EXPECT_EQ(number.actual, number.value) << number.what;
  }
}

// The version is project()'s in CMakeLists.txt and written nowhere else; the
// caption is the product's name and that version, MAJOR.MINOR.
TEST(DialogueWords, TheCaptionIsTheProductAndItsVersion) {
  EXPECT_EQ(std::string(kv::app::kCaption),
            "KV/7143 Software Upgrade " + std::string(kv::app::kVersion));
  // The whole version has to match, so "2.10" passes while "2.1.3" and "v2.1" fail.
  EXPECT_TRUE(std::regex_match(std::string(kv::app::kVersion), std::regex(R"(\d+\.\d+)")))
      << kv::app::kVersion;
}

// The rows in the order a run takes them, each with its command, wait and
// rules; the texts are pinned above.
TEST(DialogueSteps, RowsAreTheStepsOfARunInOrder) {
  struct Row {
    TUpgradeState state;
    // Only whether there is a text is noted here, since its wording is checked in the table of
    // texts.
    bool hasStatus;
    bool progressToZero;
    const char* command;
    int waitMs;
    ReplyRule reply;
    TimeoutRule timeout;
    // The image a step erases and then programs; null for the steps that touch none.
    const ImageProgramming* image;
  };
  // Nine rows cover eleven states, as usProgramApp and usProgramData are reached through the image
  // of their erase row. Two rows stand out: usIdle sends nothing and waits 0 ms, and usSwitchMode
  // is the one whose timeout wakes the loader, where the other waiting steps report no connection.
  const Row rows[] = {
      {usIdle, false, false, nullptr, 0, ReplyRule::TakeNothing, TimeoutRule::StopTimer, nullptr},
      {usWaitPrompt, true, true, kWakeUpCommand, kCommandReplyWaitMs, ReplyRule::Prompt,
       TimeoutRule::NoConnection, nullptr},
      {usWaitModel, true, false, kIdentifyCommand, kCommandReplyWaitMs, ReplyRule::Identification,
       TimeoutRule::NoConnection, nullptr},
      {usWaitChemSet, true, false, kChemSetCommand, kCommandReplyWaitMs, ReplyRule::ChemistrySet,
       TimeoutRule::NoConnection, nullptr},
      {usSwitchMode, true, false, kLoaderCommand, kLoaderRestartWaitMs, ReplyRule::DropBytes,
       TimeoutRule::WakeLoader, nullptr},
      {usWaitLoader, false, false, kWakeUpCommand, kLoaderReadyWaitMs, ReplyRule::LoaderReady,
       TimeoutRule::NoConnection, nullptr},
      {usEraseApp, true, true, kEraseAppCommand, kCommandReplyWaitMs, ReplyRule::EraseLines,
       TimeoutRule::NoConnection, &kApplicationImage},
      {usEraseData, true, true, kEraseDataCommand, kCommandReplyWaitMs, ReplyRule::EraseLines,
       TimeoutRule::NoConnection, &kChemistryImage},
      {usReset, true, false, kResetCommand, kCommandReplyWaitMs, ReplyRule::Reset,
       TimeoutRule::NoConnection, nullptr},
  };
  // Both tables are walked with one index, so unequal lengths must stop the test before the loop
  // reads past the shorter one.
  ASSERT_EQ(std::size(kDialogueSteps), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const DialogueStep& step = kDialogueSteps[i];
    SCOPED_TRACE(step.stateName);
    EXPECT_EQ(step.state, row.state);
    EXPECT_EQ(step.statusText != nullptr, row.hasStatus);
    EXPECT_EQ(step.progressToZero, row.progressToZero);
    // A std::string cannot be made from a null pointer, so a missing command becomes "(none)" on
    // both sides. Two missing commands then agree, and a missing one against a real one fails with
    // readable text.
    EXPECT_EQ(step.command == nullptr ? std::string("(none)") : step.command,
              row.command == nullptr ? std::string("(none)") : row.command);
    EXPECT_EQ(step.waitMs, row.waitMs);
    EXPECT_EQ(step.reply, row.reply);
    EXPECT_EQ(step.timeout, row.timeout);
    // Compares addresses: the step must point at the shared image object itself, and an equal copy
    // would not do.
    EXPECT_EQ(step.image, row.image);
  }

  // The images in the order a run programs them, each with its programming
  // state, command and layout.
  ASSERT_EQ(kImageStepCount, 2u);
  // The order matters as well as the content: ImageIndex has to give back the place each image has
  // in kImageSteps, 0 for the application and 1 for the chemistries.
  EXPECT_EQ(kImageSteps[0], &kApplicationImage);
  EXPECT_EQ(kImageSteps[1], &kChemistryImage);
  EXPECT_EQ(ImageIndex(kApplicationImage), 0u);
  EXPECT_EQ(ImageIndex(kChemistryImage), 1u);
  EXPECT_EQ(kApplicationImage.state, usProgramApp);
  // Made a string so that the characters are compared and not the pointers.
  EXPECT_EQ(std::string(kApplicationImage.command), kProgramAppCommand);
  EXPECT_EQ(kApplicationImage.layout, kv::image::ImageLayout::SingleBlock);
  EXPECT_EQ(kChemistryImage.state, usProgramData);
  EXPECT_EQ(std::string(kChemistryImage.command), kProgramDataCommand);
  EXPECT_EQ(kChemistryImage.layout, kv::image::ImageLayout::Blocks);
}

// The trace names the states by these words.
TEST(DialogueSteps, EveryStateIsFoundWithItsName) {
  struct Found {
    std::int32_t state;
    const char* name;
    // For a programming state this is the erase step whose image it programs, so it differs from
    // state in those two rows.
    TUpgradeState row;  // the step it belongs to
    bool programming;
  };
  const Found states[] = {
      {usIdle, "usIdle", usIdle, false},
      {usWaitPrompt, "usWaitPrompt", usWaitPrompt, false},
      {usWaitModel, "usWaitModel", usWaitModel, false},
      {usWaitChemSet, "usWaitChemSet", usWaitChemSet, false},
      {usSwitchMode, "usSwitchMode", usSwitchMode, false},
      {usWaitLoader, "usWaitLoader", usWaitLoader, false},
      {usEraseApp, "usEraseApp", usEraseApp, false},
      {usProgramApp, "usProgramApp", usEraseApp, true},
      {usEraseData, "usEraseData", usEraseData, false},
      {usProgramData, "usProgramData", usEraseData, true},
      {usReset, "usReset", usReset, false},
  };
  // The states count up from 0 without gaps, so there is one more of them than kLastState: eleven
  // rows mean that kLastState is 10. A new state needs its row here.
  ASSERT_EQ(std::size(states), static_cast<std::size_t>(kLastState + 1));
  for (const Found& expected : states) {
    SCOPED_TRACE(expected.name);
    // The row's place, found by subtracting the start of the array, must equal the state's number:
    // usReset is in the last place, 10. This works only while the loop takes the rows by
    // reference, because a copy would not lie in the array.
    EXPECT_EQ(expected.state, static_cast<std::int32_t>(&expected - states));
    const std::optional<StepOfState> found = FindStep(expected.state);
    // Must hold before found is dereferenced below.
    ASSERT_TRUE(found.has_value());
    EXPECT_STREQ(found->StateName(), expected.name);
    EXPECT_EQ(found->step->state, expected.row);
    EXPECT_EQ(found->programming, expected.programming);
    if (expected.programming) {
      // Closes the circle: from a programming state to its erase step, on to that step's image,
      // and back to the same state. For usProgramApp this goes through usEraseApp and
      // kApplicationImage.
      EXPECT_EQ(found->step->image->state, expected.state);
    }
  }
  // One below the first state, one above the last, and one far outside: each must come back empty
  // and not as some neighbouring step.
  for (const std::int32_t none : {-1, kLastState + 1, 99}) {
    EXPECT_FALSE(FindStep(none).has_value()) << none;
  }
}

// The application is due below 2.15, the chemistries below set 35; an
// instrument that said nothing (found in its loader) gets both.
TEST(DialogueSteps, EachImageIsDueBelowItsInstalledVersion) {
  struct Case {
    // The application version as one whole number, 214 for 2.14, and then the chemistry set.
    InstrumentFacts instrument;
    bool application;
    bool chemistry;
  };
  // The first four rows take each side of both limits in every combination, which shows that the
  // limits are exclusive and that each image is judged by its own number alone. With 214 and 35
  // only the application is due; with 215 and 34 only the chemistries are. 307 and 99 lie well
  // above both limits.
  const Case cases[] = {
      {{214, 34}, true, true},   {{214, 35}, true, false},  {{215, 34}, false, true},
      {{215, 35}, false, false}, {{307, 99}, false, false}, {{0, 0}, true, true},
  };
  for (const Case& c : cases) {
    // Names the pair of versions in a failure, as the two checks below would otherwise show only
    // true against false.
    SCOPED_TRACE(std::to_string(c.instrument.appVersion) + " / " +
                 std::to_string(c.instrument.chemSet));
    EXPECT_EQ(kApplicationImage.due(c.instrument), c.application);
    EXPECT_EQ(kChemistryImage.due(c.instrument), c.chemistry);
  }
}

}  // namespace
