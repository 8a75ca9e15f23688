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

TEST(ResponseTimeout, SilenceInAnyWaitingStateEndsTheRunWithNoConnection) {
  struct Case {
    RunPoint point;
    TUpgradeState state;
    int silenceMs;
  };
  const Case cases[] = {
      {RunPoint::WaitPrompt, usWaitPrompt, 3000},   {RunPoint::WaitModel, usWaitModel, 3000},
      {RunPoint::WaitChemSet, usWaitChemSet, 3000}, {RunPoint::WaitLoader, usWaitLoader, 3000},
      {RunPoint::EraseApp, usEraseApp, 3000},       {RunPoint::ProgramApp, usProgramApp, 1000},
      {RunPoint::AppVerdict, usProgramApp, 15000},  {RunPoint::EraseData, usEraseData, 3000},
      {RunPoint::ProgramData, usProgramData, 1000}, {RunPoint::Reset, usReset, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point));
    SampleRig rig;
    RunTo(rig, c.point);
    ASSERT_EQ(rig.engine.UpgradeState, c.state);
    // What the port knows of the silence (its device gone, CTS off) goes
    // under the message.
    rig.port.lineDiagnosis = "CTS is off";
    rig.timer.Advance(c.silenceMs - 1);
    EXPECT_TRUE(rig.window.messages.empty());
    rig.timer.Advance(1);
    ASSERT_EQ(rig.window.messages.size(), 1u);
    EXPECT_EQ(rig.window.messages[0].text, kNoConnection);
    EXPECT_EQ(rig.window.messages[0].detail, "CTS is off");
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
  SampleRig rig;
  RunTo(rig, RunPoint::SwitchMode);
  rig.timer.Advance(2999);
  EXPECT_EQ(rig.TakeSent(), "");
  rig.timer.Advance(1);
  EXPECT_EQ(rig.TakeSent(), "\r\n");
  EXPECT_EQ(rig.engine.UpgradeState, usWaitLoader);
  EXPECT_EQ(rig.window.status, "Switching to program mode...");
  rig.timer.Advance(3000);
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text, kNoConnection);
}

TEST(ResponseTimeout, BytesDuringTheModeSwitchAreDroppedAndTheWaitStartsAgain) {
  SampleRig rig;
  RunTo(rig, RunPoint::SwitchMode);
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
  SampleRig rig;
  RunTo(rig, RunPoint::ProgramApp);
  ASSERT_TRUE(rig.engine.Reader().HexFile.IsOpen());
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
  RunTo(rig, RunPoint::WaitModel);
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

namespace {

TEST(RunEndings, EachWayARunEndsIsToldApart) {
  struct Case {
    const char* name;
    std::function<void(SampleRig&)> act;
    RunEnding ending;
  };
  const Case cases[] = {
      {"programmed", [](SampleRig& r) { RunTo(r, RunPoint::Done); }, RunEnding::Programmed},
      {"not needed",
       [](SampleRig& r) {
         RunTo(r, RunPoint::WaitChemSet, "KV/7143 V2.15\r\n");
         r.Receive("35\r\n");
       },
       RunEnding::NotNeeded},
      {"not a KV/7143",
       [](SampleRig& r) {
         RunTo(r, RunPoint::WaitModel);
         r.Receive("KV/7134 V2.14\r\n");
       },
       RunEnding::Refused},
      {"silence",
       [](SampleRig& r) {
         RunTo(r, RunPoint::WaitPrompt);
         r.timer.Advance(3000);
       },
       RunEnding::NoConnection},
      {"image damaged",
       [](SampleRig& r) {
         r.Write("Programs.hex", "junk");
         RunTo(r, RunPoint::WaitChemSet);
         r.Receive("34\r\n");
       },
       RunEnding::ImageProblem},
      {"erase failed",
       [](SampleRig& r) {
         RunTo(r, RunPoint::EraseApp);
         r.Receive("Failed\r\n");
       },
       RunEnding::InstrumentFailure},
      {"cancelled",
       [](SampleRig& r) {
         RunTo(r, RunPoint::ProgramData);
         r.Click();
       },
       RunEnding::Cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleRig rig;
    c.act(rig);
    EXPECT_TRUE(rig.Idle());
    EXPECT_EQ(rig.engine.LastEnding, c.ending);
    // The next Start forgets it until that run ends.
    rig.Click();
    EXPECT_EQ(rig.engine.LastEnding, RunEnding::None);
  }
}

}  // namespace
