// Start, Cancel and the response timeouts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_rig.h"
#include "image_fixture.h"
#include "upgrade_script.h"

namespace {

using kv::fakes::EngineRig;
using namespace kv::testing;
using namespace kv::upgrade;

struct TimeoutCase {
  const char* name;
  std::function<void(EngineRig&)> reach;
  TUpgradeState state;
  int silenceMs;
};

void ToEraseApp(EngineRig& rig) {
  RunUpToLoader(rig);
  rig.Receive("Ready\r\n");
}
void ToProgramApp(EngineRig& rig) {
  ToEraseApp(rig);
  rig.Receive("\x81\r\n*\r\nOK\r\n");
}
void ToVerdict(EngineRig& rig) {
  ToProgramApp(rig);
  for (int i = 0; i < 3; ++i) rig.Receive("OK\r\n");
}
void ToEraseData(EngineRig& rig) {
  ToVerdict(rig);
  rig.Receive("Checksum OK\r\n");
}
void ToProgramData(EngineRig& rig) {
  ToEraseData(rig);
  rig.Receive("\x81\r\n*\r\nOK\r\n");
  rig.Receive("OK\r\n");
}
void ToReset(EngineRig& rig) {
  ToProgramData(rig);
  for (int i = 0; i < 4; ++i) rig.Receive("OK\r\n");
}

TEST(ResponseTimeout, SilenceInAnyWaitingStateEndsTheRunWithNoConnection) {
  const TimeoutCase cases[] = {
      {"prompt", [](EngineRig& r) { r.Click(); }, usWaitPrompt, 3000},
      {"model",
       [](EngineRig& r) {
         r.Click();
         r.Receive("?\r\n");
       },
       usWaitModel, 3000},
      {"chemistry set",
       [](EngineRig& r) {
         r.Click();
         r.Receive("?\r\n");
         r.Receive("KV/7143 V2.14\r\n");
       },
       usWaitChemSet, 3000},
      {"loader", [](EngineRig& r) { RunUpToLoader(r); }, usWaitLoader, 3000},
      {"application erase", ToEraseApp, usEraseApp, 3000},
      {"application records", ToProgramApp, usProgramApp, 1000},
      {"application verdict", ToVerdict, usProgramApp, 15000},
      {"data erase", ToEraseData, usEraseData, 3000},
      {"data records", ToProgramData, usProgramData, 1000},
      {"reset", ToReset, usReset, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSampleImages(dir);
    EngineRig rig(dir.Path());
    c.reach(rig);
    ASSERT_EQ(rig.engine.UpgradeState, c.state);
    rig.TakeSent();
    rig.timer.Advance(c.silenceMs - 1);
    EXPECT_TRUE(rig.window.messages.empty());
    rig.timer.Advance(1);
    ASSERT_EQ(rig.window.messages.size(), 1u);
    EXPECT_EQ(rig.window.messages[0].text, kNoConnection);
    EXPECT_EQ(rig.window.messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(rig.Idle());
    EXPECT_EQ(rig.window.caption, "&Start");
    EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
    EXPECT_EQ(rig.TakeSent(), "");
    // The timer that ran on stops itself at its next expiry in idle.
    rig.timer.Advance(c.silenceMs);
    EXPECT_FALSE(rig.timer.running);
    EXPECT_EQ(rig.window.messages.size(), 1u);
  }
}

TEST(ResponseTimeout, ModeSwitchWaitsOutTheIntervalThenWakesTheLoader) {
  EngineRig rig;
  rig.Click();
  rig.Receive("?\r\n");
  rig.Receive("KV/7143 V2.14\r\n");
  rig.Receive("34\r\n");
  rig.TakeSent();
  rig.timer.Advance(3000);
  EXPECT_EQ(rig.TakeSent(), "\r\n");
  EXPECT_EQ(rig.engine.UpgradeState, usWaitLoader);
  EXPECT_EQ(rig.window.status, "Switching to program mode...");
  rig.timer.Advance(3000);
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text, kNoConnection);
}

TEST(ResponseTimeout, BytesDuringTheModeSwitchAreDroppedAndTheWaitStartsAgain) {
  EngineRig rig;
  rig.Click();
  rig.Receive("?\r\n");
  rig.Receive("KV/7143 V2.14\r\n");
  rig.Receive("34\r\n");
  rig.TakeSent();
  rig.timer.Advance(2000);
  rig.Receive("boot\r\n");
  EXPECT_TRUE(rig.port.waiting.empty());
  rig.timer.Advance(2999);
  EXPECT_EQ(rig.TakeSent(), "");
  rig.timer.Advance(1);
  EXPECT_EQ(rig.TakeSent(), "\r\n");
  rig.Receive("Ready\r\n");
  EXPECT_EQ(rig.TakeSent(), "AE\r\n");
}

TEST(StartAndCancel, CancelDuringAPhaseClosesTheFileAndSendsNothing) {
  TempDir dir;
  WriteSampleImages(dir);
  EngineRig rig(dir.Path());
  ToProgramApp(rig);
  ASSERT_TRUE(rig.engine.Reader().HexFile.IsOpen());
  rig.TakeSent();
  rig.Click();
  EXPECT_EQ(rig.TakeSent(), "");
  EXPECT_TRUE(rig.Idle());
  EXPECT_EQ(rig.window.caption, "&Start");
  EXPECT_TRUE(rig.window.portSelectionEnabled);
  EXPECT_EQ(rig.window.status, kIdleStatus);
  EXPECT_EQ(rig.window.position, 0);
  EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
  EXPECT_TRUE(rig.window.messages.empty());

  // The next run finds the instrument in its loader and can open the file again.
  rig.Click();
  rig.Receive("Ready\r\n");
  rig.Receive("\x81\r\n*\r\nOK\r\n");
  EXPECT_EQ(rig.TakeSent(), "\r\nAE\r\nAP\r\n");
  EXPECT_TRUE(rig.engine.Reader().HexFile.IsOpen());
}

TEST(StartAndCancel, StartDropsBytesLeftFromAnEarlierRun) {
  EngineRig rig;
  rig.port.Arrive("OK\r\n");  // late, while idle: stays waiting
  rig.Click();
  EXPECT_TRUE(rig.port.waiting.empty());
  EXPECT_EQ(rig.port.flushes, 1);
  rig.Receive("?\r\n");
  EXPECT_EQ(rig.TakeSent(), "\r\nIID\r\n");
}

TEST(StartAndCancel, NotificationsDuringAMessageAreHandledUnderTheOldState) {
  EngineRig rig;
  rig.Click();
  rig.Receive("?\r\n");
  int nested = 0;
  rig.window.duringMessage = [&] {
    if (nested++ == 0) rig.Receive("XX\r\n");
  };
  rig.Receive("XX/0000 V2.14\r\n");
  // The box is still open when more bytes come: the rule of usWaitModel
  // runs again on everything received, inside the first box.
  ASSERT_EQ(rig.window.messages.size(), 2u);
  EXPECT_EQ(rig.window.messages[1].stateWhenShown, usWaitModel);
  EXPECT_TRUE(rig.Idle());
  EXPECT_FALSE(rig.engine.ReceiveBusy);
}

}  // namespace
