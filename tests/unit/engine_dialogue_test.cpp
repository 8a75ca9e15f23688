// The dialogue of a whole run: identification, the upgrade decision, the
// phases that follow and the endings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_rig.h"
#include "image_fixture.h"
#include "upgrade_script.h"

namespace {

using kv::fakes::EngineRig;
using kv::testing::Frame;
using kv::testing::TempDir;
using namespace kv::testing;
using namespace kv::upgrade;

TEST(UpgradeRun, WholeUpgradeOfAnInstrumentAt214WithChemistrySet34) {
  SampleRig rig;
  EXPECT_EQ(rig.window.caption, "&Start");

  RunTo(rig, RunPoint::WaitPrompt);
  EXPECT_EQ(rig.window.caption, "&Cancel");
  EXPECT_FALSE(rig.window.portSelectionEnabled);
  PlayScript(rig, RunPoint::WaitPrompt, RunPoint::SwitchMode);
  EXPECT_EQ(rig.engine.AppVersion, 214);
  EXPECT_EQ(rig.engine.ChemSetNumber, 34);
  rig.timer.Advance(2999);  // the instrument restarts into its loader
  EXPECT_EQ(rig.TakeSent(), "");
  PlayScript(rig, RunPoint::SwitchMode, RunPoint::AppVerdict);
  EXPECT_EQ(rig.timer.interval, 15000);
  PlayScript(rig, RunPoint::AppVerdict, RunPoint::Done);

  EXPECT_TRUE(rig.Idle());
  EXPECT_EQ(rig.window.beeps, 1);
  EXPECT_TRUE(rig.window.messages.empty());
  EXPECT_EQ(rig.window.caption, "&Start");
  EXPECT_TRUE(rig.window.portSelectionEnabled);
  EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
  const std::vector<std::string> statuses = {
      "Checking for instrument...",
      "Checking instrument model...",
      "Checking chemistry set...",
      "Switching to program mode...",
      "Erasing instrument software...",
      "Upgrading instrument software...",
      "Verifying checksum...",
      "Erasing old chemistries...",
      "Upgrading chemistries...",
      "Reseting the instrument...",
      kIdleStatus,
      "Programming successful!",
  };
  const std::vector<std::string> seen(rig.window.statuses.begin() + 1, rig.window.statuses.end());
  EXPECT_EQ(seen, statuses);  // the first is the idle text of start-up
}

TEST(UpgradeRun, InstrumentAlreadyInItsLoaderGetsBothPhasesWithoutQuestions) {
  SampleRig rig;
  rig.engine.AppVersion = 300;  // left over from an earlier run
  rig.engine.ChemSetNumber = 99;
  RunTo(rig, RunPoint::WaitPrompt);
  rig.Receive("Ready\r\n");
  EXPECT_EQ(rig.TakeSent(), "AE\r\n");
  PlayScript(rig, RunPoint::EraseApp, RunPoint::Done);
  EXPECT_EQ(rig.engine.AppVersion, 0);
  EXPECT_EQ(rig.engine.ChemSetNumber, 0);
  EXPECT_EQ(rig.window.status, "Programming successful!");
}

TEST(EntryActions, EachSetsItsStatusProgressStateCommandAndWait) {
  struct Case {
    const char* name;
    void (UpgradeEngine::*entry)();
    const char* status;
    bool progressToZero;
    TUpgradeState state;
    const char* command;
  };
  const Case cases[] = {
      {"check instrument", &UpgradeEngine::BeginCheckInstrument, "Checking for instrument...", true,
       usWaitPrompt, "\r\n"},
      {"check model", &UpgradeEngine::BeginCheckModel, "Checking instrument model...", false,
       usWaitModel, "IID\r\n"},
      {"check chemistry set", &UpgradeEngine::BeginCheckChemSet, "Checking chemistry set...", false,
       usWaitChemSet, "$PID\r\n"},
      {"switch mode", &UpgradeEngine::BeginSwitchMode, "Switching to program mode...", false,
       usSwitchMode, "$LDR\r"},
      {"erase application", &UpgradeEngine::BeginEraseApp, "Erasing instrument software...", true,
       usEraseApp, "AE\r\n"},
      {"erase data", &UpgradeEngine::BeginEraseData, "Erasing old chemistries...", true,
       usEraseData, "DE\r\n"},
      {"reset", &UpgradeEngine::BeginResetInstrument, "Reseting the instrument...", false, usReset,
       "RS\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    rig.engine.ReplyText = "left over";
    rig.window.maximum = 20;
    rig.window.position = 7;
    rig.timer.interval = 500;
    (rig.engine.*c.entry)();
    EXPECT_EQ(rig.window.status, c.status);
    EXPECT_EQ(rig.window.position, c.progressToZero ? 0 : 7);
    EXPECT_EQ(rig.window.maximum, 20);
    EXPECT_EQ(rig.engine.UpgradeState, c.state);
    EXPECT_EQ(rig.engine.ReplyText, "");
    EXPECT_EQ(rig.TakeSent(), c.command);
    EXPECT_EQ(rig.timer.interval, 3000);
    EXPECT_TRUE(rig.timer.running);
  }
}

struct DecisionCase {
  const char* idLine;
  const char* chemLine;    // nullptr: the run ends at the identification
  const char* message;     // nullptr: the run switches to the loader
  const char* firstErase;  // after the loader's "Ready"
};

TEST(UpgradeRun, DecisionOnModelVersionAndChemistrySet) {
  const DecisionCase cases[] = {
      {"KV/7143 V2.14\r\n", "34\r\n", nullptr, "AE\r\n"},
      {"KV/7143 V2.14\r\n", "35\r\n", nullptr, "AE\r\n"},
      {"KV/7143 x2.15\r\n", "34\r\n", nullptr, "DE\r\n"},
      {"KV/7143 x2.15\r\n", "35\r\n", "This instrument does not require an upgrade.", nullptr},
      {"KV/7143 V3.07\r\n", "40\r\n", "This instrument does not require an upgrade.", nullptr},
      {"KV/7143 V1.00\r\n", "99\r\n", nullptr, "AE\r\n"},
      {"KV/7143 V0.99\r\n", "34\r\n", "This instrument requires a factory upgrade.", nullptr},
      {"KV/7143 v?.??\r\n", "34\r\n", "This instrument requires a factory upgrade.", nullptr},
      {"KV/7143 V2.15\r\n", "none\r\n", nullptr, "DE\r\n"},  // unreadable set counts as 0
      {"KV/714\r\n", nullptr, "The instrument is not a KV/7143.", nullptr},
      {"KV/7134 V2.14\r\n", nullptr, "The instrument is not a KV/7143.", nullptr},
      {"Other instrument model 2.14\r\n", nullptr, "The instrument is not a KV/7143.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.idLine) + (c.chemLine ? c.chemLine : ""));
    SampleRig rig;
    rig.Click();
    rig.Receive("?\r\n");
    rig.Receive(c.idLine);
    if (c.chemLine) {
      ASSERT_EQ(rig.TakeSent(), "\r\nIID\r\n$PID\r\n");
      rig.Receive(c.chemLine);
    }
    if (c.message) {
      ASSERT_EQ(rig.window.messages.size(), 1u);
      EXPECT_EQ(rig.window.messages[0].text, c.message);
      EXPECT_EQ(rig.window.messages[0].icon, MessageIcon::Warning);
      // Shown while the state is still the one in which it arose.
      EXPECT_EQ(rig.window.messages[0].stateWhenShown, c.chemLine ? usWaitChemSet : usWaitModel);
      EXPECT_TRUE(rig.Idle());
      EXPECT_EQ(rig.window.caption, "&Start");
      continue;
    }
    EXPECT_EQ(rig.TakeSent(), "$LDR\r");
    rig.timer.Advance(3000);
    EXPECT_EQ(rig.TakeSent(), "\r\n");
    rig.Receive("Ready\r\n");
    EXPECT_EQ(rig.TakeSent(), c.firstErase);
    EXPECT_TRUE(rig.window.messages.empty());
  }
}

TEST(UpgradeRun, ChemistryAlreadyCurrentGoesFromTheVerdictToTheReset) {
  SampleRig rig;
  RunTo(rig, RunPoint::AppVerdict, "KV/7143 V2.14\r\n", "35\r\n");
  rig.Receive("Checksum OK\r\n");
  EXPECT_EQ(rig.TakeSent(), "RS\r\n");
  EXPECT_EQ(rig.window.status, "Reseting the instrument...");
}

}  // namespace
