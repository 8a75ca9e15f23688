// The dialogue of a whole run: identification, the upgrade decision, the
// phases that follow and the endings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "button_captions.h"
#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "engine_rig.h"
#include "idle_texts.h"
#include "image_fixture.h"
#include "run_texts.h"
#include "upgrade_script.h"

namespace {

using kv::fakes::EngineRig;
using kv::testing::Frame;
using kv::testing::TempDir;
using namespace kv::testing;
using namespace kv::upgrade;

// Follows one run from the Start click to the success text. The answers between two run points
// come from the shared script, and the checks in between pin what the window, the engine and the
// timer hold at that point.
TEST(UpgradeRun, WholeUpgradeOfAnInstrumentAt214WithChemistrySet34) {
  SampleRig rig;
  EXPECT_EQ(rig.window.caption, kStartCaption);

  RunTo(rig, RunPoint::WaitPrompt);
  EXPECT_EQ(rig.window.caption, kCancelCaption);
  EXPECT_FALSE(rig.window.portSelectionEnabled);
  // The version is held as a whole number, so an instrument that reports 2.14 gives 214. The
  // chemistry set is kept beside it, since the upgrade decision needs both.
  PlayScript(rig, RunPoint::WaitPrompt, RunPoint::SwitchMode);
  EXPECT_EQ(rig.engine.AppVersion, 214);
  EXPECT_EQ(rig.engine.ChemSetNumber, 34);
  // Stops one millisecond short of the wait: the empty output proves that no byte goes out before
  // the full time is over.
  rig.timer.Advance(kLoaderRestartWaitMs - 1);  // the instrument restarts into its loader
  EXPECT_EQ(rig.TakeSent(), "");
  PlayScript(rig, RunPoint::SwitchMode, RunPoint::AppVerdict);
  EXPECT_EQ(rig.timer.interval, kChecksumVerdictWaitMs);
  PlayScript(rig, RunPoint::AppVerdict, RunPoint::Done);

  EXPECT_TRUE(rig.Idle());
  EXPECT_EQ(rig.window.beeps, 1);
  EXPECT_TRUE(rig.window.messages.empty());
  EXPECT_EQ(rig.window.caption, kStartCaption);
  EXPECT_TRUE(rig.window.portSelectionEnabled);
  EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
  // The order is part of the check. The verifying text comes once, between the application image
  // and the data erase, and none follows the chemistry image. The idle text comes before the
  // success text, so the success text is what stays on the window.
  const std::vector<std::string> statuses = {
      StepOf(usWaitPrompt).statusText,
      StepOf(usWaitModel).statusText,
      StepOf(usWaitChemSet).statusText,
      StepOf(usSwitchMode).statusText,
      StepOf(usEraseApp).statusText,
      kApplicationImage.statusText,
      kVerifyingStatus,
      StepOf(usEraseData).statusText,
      kChemistryImage.statusText,
      StepOf(usReset).statusText,
      kIdleStatus,
      kSuccessStatus,
  };
  const std::vector<std::string> seen(rig.window.statuses.begin() + 1, rig.window.statuses.end());
  EXPECT_EQ(seen, statuses);  // the first is the idle text of start-up
}

// "Ready" in answer to the first wake-up means that no model or chemistry set can be asked for.
// The run then has to reset both numbers to 0: by the decision table below, a leftover 300 and 99
// would count as current and leave nothing to upgrade.
TEST(UpgradeRun, InstrumentAlreadyInItsLoaderGetsBothPhasesWithoutQuestions) {
  SampleRig rig;
  rig.engine.AppVersion = 300;  // left over from an earlier run
  rig.engine.ChemSetNumber = 99;
  RunTo(rig, RunPoint::WaitPrompt);
  rig.Receive(kReadyReply);
  EXPECT_EQ(rig.TakeSent(), kEraseAppCommand);
  PlayScript(rig, RunPoint::EraseApp, RunPoint::Done);
  EXPECT_EQ(rig.engine.AppVersion, 0);
  EXPECT_EQ(rig.engine.ChemSetNumber, 0);
  EXPECT_EQ(rig.window.status, kSuccessStatus);
}

// Each entry applies its step's row: the row's texts are pinned in
// dialogue_table_test.cpp, the wait is the one the state means.
TEST(EntryActions, EachSetsItsStatusProgressStateCommandAndWait) {
  struct Case {
    const char* name;
    void (UpgradeEngine::*entry)();
    TUpgradeState state;
    const char* command;
    int waitMs;
  };
  const Case cases[] = {
      {"check instrument", &UpgradeEngine::BeginCheckInstrument, usWaitPrompt, kWakeUpCommand,
       kCommandReplyWaitMs},
      {"check model", &UpgradeEngine::BeginCheckModel, usWaitModel, kIdentifyCommand,
       kCommandReplyWaitMs},
      {"check chemistry set", &UpgradeEngine::BeginCheckChemSet, usWaitChemSet, kChemSetCommand,
       kCommandReplyWaitMs},
      {"switch mode", &UpgradeEngine::BeginSwitchMode, usSwitchMode, kLoaderCommand,
       kLoaderRestartWaitMs},
      {"erase application", &UpgradeEngine::BeginEraseApp, usEraseApp, kEraseAppCommand,
       kCommandReplyWaitMs},
      {"erase data", &UpgradeEngine::BeginEraseData, usEraseData, kEraseDataCommand,
       kCommandReplyWaitMs},
      {"reset", &UpgradeEngine::BeginResetInstrument, usReset, kResetCommand, kCommandReplyWaitMs},
  };
  // Each case gets a fresh rig, so an entry can't pass on what the one before it left behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    // The values set here differ from what an entry must leave, so an entry that forgets one shows
    // up: the reply has to be emptied and the interval of 500 replaced. The maximum of 20 must
    // survive, and the position of 7 goes to 0 only where the step's row asks for it.
    rig.engine.ReplyText = "left over";
    rig.window.maximum = 20;
    rig.window.position = 7;
    rig.timer.interval = 500;
    (rig.engine.*c.entry)();
    const DialogueStep& step = StepOf(c.state);
    EXPECT_EQ(rig.window.status, step.statusText);
    EXPECT_EQ(rig.window.position, step.progressToZero ? 0 : 7);
    EXPECT_EQ(rig.window.maximum, 20);
    EXPECT_EQ(rig.engine.UpgradeState, c.state);
    EXPECT_EQ(rig.engine.ReplyText, "");
    EXPECT_EQ(rig.TakeSent(), c.command);
    EXPECT_EQ(rig.timer.interval, c.waitMs);
    EXPECT_TRUE(rig.timer.running);
  }
}

// In each row either message or firstErase is set, not both. A row without a message needs
// firstErase, because it is compared as text at the end of the run.
struct DecisionCase {
  const char* idLine;
  const char* chemLine;    // nullptr: the run ends at the identification
  const char* message;     // nullptr: the run switches to the loader
  const char* firstErase;  // after the loader's "Ready"
};

// The rows sit on both sides of each limit. Version 2.14 gets the application, 2.15 does not; set
// 34 gets the chemistry data, 35 does not. 1.00 is still accepted while 0.99 and an unreadable
// version are sent to the factory. The letter before the digits makes no difference.
TEST(UpgradeRun, DecisionOnModelVersionAndChemistrySet) {
  const DecisionCase cases[] = {
      {"KV/7143 V2.14\r\n", "34\r\n", nullptr, kEraseAppCommand},
      {"KV/7143 V2.14\r\n", "35\r\n", nullptr, kEraseAppCommand},
      {"KV/7143 x2.15\r\n", "34\r\n", nullptr, kEraseDataCommand},
      {"KV/7143 x2.15\r\n", "35\r\n", kNoUpgradeMessage, nullptr},
      {"KV/7143 V3.07\r\n", "40\r\n", kNoUpgradeMessage, nullptr},
      {"KV/7143 V1.00\r\n", "99\r\n", nullptr, kEraseAppCommand},
      {"KV/7143 V0.99\r\n", "34\r\n", kFactoryUpgradeMessage, nullptr},
      {"KV/7143 v?.??\r\n", "34\r\n", kFactoryUpgradeMessage, nullptr},
      {"KV/7143 V2.15\r\n", "none\r\n", nullptr, kEraseDataCommand},  // unreadable set counts as 0
      {"KV/714\r\n", nullptr, kNotModelMessage, nullptr},
      {"KV/7134 V2.14\r\n", nullptr, kNotModelMessage, nullptr},
      {"Other instrument model 2.14\r\n", nullptr, kNotModelMessage, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.idLine) + (c.chemLine ? c.chemLine : ""));
    SampleRig rig;
    rig.Click();
    rig.Receive(kPromptReply);
    rig.Receive(c.idLine);
    if (c.chemLine) {
      // Nothing has been taken from the rig so far, so all three commands are found here in the
      // order they were sent. Taking them also empties the record, which lets the later check see
      // the loader command alone.
      ASSERT_EQ(rig.TakeSent(), std::string(kWakeUpCommand) + kIdentifyCommand + kChemSetCommand);
      rig.Receive(c.chemLine);
    }
    if (c.message) {
      ASSERT_EQ(rig.window.messages.size(), 1u);
      EXPECT_EQ(rig.window.messages[0].text, c.message);
      EXPECT_EQ(rig.window.messages[0].icon, MessageIcon::Warning);
      // Shown while the state is still the one in which it arose.
      EXPECT_EQ(rig.window.messages[0].stateWhenShown, c.chemLine ? usWaitChemSet : usWaitModel);
      EXPECT_TRUE(rig.Idle());
      EXPECT_EQ(rig.window.caption, kStartCaption);
      continue;
    }
    EXPECT_EQ(rig.TakeSent(), kLoaderCommand);
    // After the restart the engine wakes the instrument again. This time "Ready" must keep the
    // decision already made: 2.15 with set 34 goes to the data erase, whereas "Ready" to the very
    // first wake-up starts with the application.
    rig.timer.Advance(kLoaderRestartWaitMs);
    EXPECT_EQ(rig.TakeSent(), kWakeUpCommand);
    rig.Receive(kReadyReply);
    EXPECT_EQ(rig.TakeSent(), c.firstErase);
    EXPECT_TRUE(rig.window.messages.empty());
  }
}

// With 2.14 and set 35 only the application is due. A good checksum must therefore lead directly
// to the reset, with no data erase sent in between.
TEST(UpgradeRun, ChemistryAlreadyCurrentGoesFromTheVerdictToTheReset) {
  SampleRig rig;
  RunTo(rig, RunPoint::AppVerdict, "KV/7143 V2.14\r\n", "35\r\n");
  rig.Receive(kChecksumOkReply);
  EXPECT_EQ(rig.TakeSent(), kResetCommand);
  EXPECT_EQ(rig.window.status, StepOf(usReset).statusText);
}

}  // namespace
