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

// Answers the erases and both programming phases of the sample images, and
// the reset; checks every byte the engine sends on the way.
void AnswerPhasesOfSampleImages(EngineRig& rig) {
  rig.Receive("Ready\r\n");
  ASSERT_EQ(rig.TakeSent(), "AE\r\n");
  rig.Receive("\x82\r\n*\r\n*\r\nOK\r\n");
  ASSERT_EQ(rig.TakeSent(), "AP\r\n");
  rig.Receive("OK\r\n");
  ASSERT_EQ(rig.TakeSent(), Frame(0x1000, kAppData1));
  rig.Receive("OK\r\n");
  ASSERT_EQ(rig.TakeSent(), Frame(0x1004, kAppData2));
  rig.Receive("OK\r\n");
  ASSERT_EQ(rig.TakeSent(), std::string(1, '\0'));
  ASSERT_EQ(rig.timer.interval, 15000);
  rig.Receive("Checksum OK\r\n");
  ASSERT_EQ(rig.TakeSent(), "DE\r\n");
  rig.Receive("\x81\r\n*\r\nOK\r\n");
  ASSERT_EQ(rig.TakeSent(), "DP\r\n");
  const std::vector<std::string> dataPhase = {Frame(0x20000, kChemData1), std::string(1, '\0'),
                                              Frame(0x30000, kChemData2), std::string(1, '\0'),
                                              "RS\r\n"};
  for (const auto& expected : dataPhase) {
    rig.Receive("OK\r\n");
    ASSERT_EQ(rig.TakeSent(), expected);
  }
  rig.Receive("OK\r\n");
}

TEST(UpgradeRun, WholeUpgradeOfAnInstrumentAt214WithChemistrySet34) {
  TempDir dir;
  WriteSampleImages(dir);
  EngineRig rig(dir.Path());
  EXPECT_EQ(rig.window.caption, "&Start");

  rig.Click();
  EXPECT_EQ(rig.TakeSent(), "\r\n");
  EXPECT_EQ(rig.window.caption, "&Cancel");
  EXPECT_FALSE(rig.window.portSelectionEnabled);
  rig.Receive("?\r\n");
  EXPECT_EQ(rig.TakeSent(), "IID\r\n");
  rig.Receive("KV/7143 Software Version 2.14\r\n");
  EXPECT_EQ(rig.TakeSent(), "$PID\r\n");
  EXPECT_EQ(rig.engine.AppVersion, 214);
  rig.Receive("34\r\n");
  EXPECT_EQ(rig.TakeSent(), "$LDR\r");
  EXPECT_EQ(rig.engine.ChemSetNumber, 34);
  rig.timer.Advance(2999);
  EXPECT_EQ(rig.TakeSent(), "");
  rig.timer.Advance(1);
  EXPECT_EQ(rig.TakeSent(), "\r\n");
  AnswerPhasesOfSampleImages(rig);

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
  TempDir dir;
  WriteSampleImages(dir);
  EngineRig rig(dir.Path());
  rig.engine.AppVersion = 300;  // left over from an earlier run
  rig.engine.ChemSetNumber = 99;
  rig.Click();
  EXPECT_EQ(rig.TakeSent(), "\r\n");
  AnswerPhasesOfSampleImages(rig);
  EXPECT_EQ(rig.engine.AppVersion, 0);
  EXPECT_EQ(rig.engine.ChemSetNumber, 0);
  EXPECT_EQ(rig.window.status, "Programming successful!");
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
    EngineRig rig;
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
  TempDir dir;
  WriteSampleImages(dir);
  EngineRig rig(dir.Path());
  RunUpToLoader(rig, "KV/7143 V2.14\r\n", "35\r\n");
  rig.Receive("Ready\r\n");
  rig.Receive("\x81\r\n*\r\nOK\r\n");
  rig.Receive("OK\r\n");
  rig.Receive("OK\r\n");
  rig.Receive("OK\r\n");
  rig.TakeSent();
  rig.Receive("Checksum OK\r\n");
  EXPECT_EQ(rig.TakeSent(), "RS\r\n");
  EXPECT_EQ(rig.window.status, "Reseting the instrument...");
}

}  // namespace
