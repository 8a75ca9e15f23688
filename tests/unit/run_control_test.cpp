// Start, Cancel, the response timeouts, and how the end of a run is told.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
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
using namespace kv::testing;
using namespace kv::upgrade;

TEST(ResponseTimeout, SilenceInAnyWaitingStateEndsTheRunWithNoConnection) {
  struct Case {
    RunPoint point;
    TUpgradeState state;
    int silenceMs;
  };
  const Case cases[] = {
      {RunPoint::WaitPrompt, usWaitPrompt, kCommandReplyWaitMs},
      {RunPoint::WaitModel, usWaitModel, kCommandReplyWaitMs},
      {RunPoint::WaitChemSet, usWaitChemSet, kCommandReplyWaitMs},
      {RunPoint::WaitLoader, usWaitLoader, kLoaderReadyWaitMs},
      {RunPoint::EraseApp, usEraseApp, kCommandReplyWaitMs},
      {RunPoint::ProgramApp, usProgramApp, kRecordAckWaitMs},
      {RunPoint::AppVerdict, usProgramApp, kChecksumVerdictWaitMs},
      {RunPoint::EraseData, usEraseData, kCommandReplyWaitMs},
      {RunPoint::ProgramData, usProgramData, kRecordAckWaitMs},
      {RunPoint::Reset, usReset, kCommandReplyWaitMs},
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
    EXPECT_EQ(rig.window.messages[0].text, kNoConnectionMessage);
    EXPECT_EQ(rig.window.messages[0].detail, "CTS is off");
    EXPECT_EQ(rig.window.messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(rig.Idle());
    EXPECT_EQ(rig.window.caption, kStartCaption);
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
  rig.timer.Advance(kLoaderRestartWaitMs - 1);
  EXPECT_EQ(rig.TakeSent(), "");
  rig.timer.Advance(1);
  EXPECT_EQ(rig.TakeSent(), kWakeUpCommand);
  EXPECT_EQ(rig.engine.UpgradeState, usWaitLoader);
  EXPECT_EQ(rig.window.status, StepOf(usSwitchMode).statusText);
  rig.timer.Advance(kLoaderReadyWaitMs);
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text, kNoConnectionMessage);
}

// What the instrument sends while it restarts is dropped. The loader is woken
// at the first expiry after a whole wait of silence; an instrument that never
// falls silent ends the run as a silent loader does, before anything is sent.
TEST(ResponseTimeout, BytesDuringTheModeSwitchAreDroppedAndBoundedInTime) {
  struct Case {
    const char* name;
    int everyMs;          // a line this often, from the start of the switch
    int untilMs;          // ... until then
    long long wokenAtMs;  // the wake-up's time after "$LDR"; 0: never
  };
  constexpr int kWait = kLoaderRestartWaitMs;
  const Case cases[] = {
      {"a boot line just before the wait is over", kWait - 1, kWait, 2 * kWait},
      {"a line a second for a while", 1000, 4 * kWait + 500, 6 * kWait},
      {"a line a second for ever", 1000, 100 * kWait, 0},
      {"a line just inside every wait", kWait - 1, 100 * kWait, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleRig rig;
    RunTo(rig, RunPoint::SwitchMode);
    const long long start = rig.timer.now;
    long long woken = 0;
    for (long long t = 1; t <= 40 * kWait && rig.engine.UpgradeState == usSwitchMode; ++t) {
      rig.timer.Advance(1);
      if (rig.engine.UpgradeState == usWaitLoader) woken = t;
      if (rig.engine.UpgradeState == usSwitchMode && t % c.everyMs == 0 && t <= c.untilMs) {
        rig.Receive("boot\r\n");
        EXPECT_TRUE(rig.port.waiting.empty());
      }
    }
    const std::string sent = rig.TakeSent();
    EXPECT_EQ(woken, c.wokenAtMs);
    if (c.wokenAtMs != 0) {
      EXPECT_EQ(sent, kWakeUpCommand);
      rig.Receive(kReadyReply);
      EXPECT_EQ(rig.TakeSent(), kEraseAppCommand);
    } else {
      EXPECT_EQ(sent, "");
      EXPECT_TRUE(rig.Idle());
      EXPECT_EQ(rig.timer.now - start, kLoaderRestartWaitsAllowed * kWait);
      ASSERT_EQ(rig.window.messages.size(), 1u);
      EXPECT_EQ(rig.window.messages[0].text, kNoConnectionMessage);
      EXPECT_EQ(rig.window.messages[0].detail, kLoaderRestartChatter);
      EXPECT_EQ(rig.engine.Condition(), InstrumentCondition::InLoader);
    }
  }
}

TEST(StartAndCancel, CancelDuringAPhaseClosesTheFileAndSendsNothing) {
  SampleRig rig;
  RunTo(rig, RunPoint::ProgramApp);
  ASSERT_TRUE(rig.engine.Reader().HexFile.IsOpen());
  rig.Click();
  EXPECT_EQ(rig.TakeSent(), "");
  EXPECT_TRUE(rig.Idle());
  EXPECT_EQ(rig.window.caption, kStartCaption);
  EXPECT_TRUE(rig.window.portSelectionEnabled);
  EXPECT_EQ(rig.window.status, kIdleStatus);
  EXPECT_EQ(rig.window.position, 0);
  EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
  EXPECT_TRUE(rig.window.messages.empty());

  // The next run finds the instrument in its loader and can open the file again.
  rig.Click();
  rig.Receive(kReadyReply);
  rig.Receive(EraseReply(1));
  EXPECT_EQ(rig.TakeSent(), std::string(kWakeUpCommand) + kEraseAppCommand + kProgramAppCommand);
  EXPECT_TRUE(rig.engine.Reader().HexFile.IsOpen());
}

TEST(StartAndCancel, StartDropsBytesLeftFromAnEarlierRun) {
  EngineRig rig;
  rig.port.Arrive(kOkReply);  // late, while idle: stays waiting
  rig.Click();
  EXPECT_TRUE(rig.port.waiting.empty());
  EXPECT_EQ(rig.port.flushes, 1);
  rig.Receive(kPromptReply);
  EXPECT_EQ(rig.TakeSent(), std::string(kWakeUpCommand) + kIdentifyCommand);
}

// A message that ends a run is shown while the state is still the one in
// which the condition arose; the run has ended all the same. What arrives
// while the box is open is not taken, and an expiry meanwhile shows nothing,
// so that nothing is sent after the ending: the next Start discards the bytes.
TEST(StartAndCancel, NothingIsTakenOrSentWhileAnEndingMessageIsOpen) {
  struct Case {
    const char* name;
    RunPoint point;
    std::string identification;  // for RunPoint::WaitChemSet
    std::string ending;          // the reply that ends the run
    std::string duringBox;       // arrives while its box is open
  };
  const Case cases[] = {
      {"not a KV/7143, then more of it", RunPoint::WaitModel, "", "XX/0000 V2.14\r\n", "XX\r\n"},
      // Taken, it would spoil the chemistry set and make an upgrade due.
      {"no upgrade needed, then a line end", RunPoint::WaitChemSet, "KV/7143 V2.15\r\n", "35\r\n",
       "\r\n"},
      {"a failed erase, then OK", RunPoint::EraseApp, "", kEraseFailedLine, kOkReply},
      {"a failed record, then OK", RunPoint::ProgramApp, "", "Failed\r\n", kOkReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleRig rig;
    RunTo(rig, c.point, c.identification);
    rig.TakeSent();
    rig.window.duringMessage = [&] {
      rig.window.duringMessage = nullptr;
      rig.Receive(c.duringBox);
      rig.timer.Advance(kChecksumVerdictWaitMs);
    };
    rig.Receive(c.ending);
    EXPECT_EQ(rig.window.messages.size(), 1u);
    EXPECT_EQ(rig.TakeSent(), "");
    EXPECT_TRUE(rig.Idle());
    EXPECT_FALSE(rig.engine.ReceiveBusy);
    EXPECT_EQ(std::string(rig.port.waiting.begin(), rig.port.waiting.end()), c.duringBox);
    rig.Click();
    EXPECT_EQ(rig.TakeSent(), kWakeUpCommand);
    EXPECT_EQ(rig.engine.UpgradeState, usWaitPrompt);
  }
}

}  // namespace

namespace {

// Every way a run ends is told to the window once, when the event that ended
// it is over: after its last status text and its messages, with the run no
// longer active and no image file left open.
TEST(RunEndings, EachWayARunEndsIsToldOnceAfterItsLastTextAndMessage) {
  struct Case {
    const char* name;
    std::function<void(SampleRig&)> act;
    RunEnding ending;
    std::size_t messages;
    InstrumentCondition left;
  };
  using enum InstrumentCondition;
  const Case cases[] = {
      {"programmed", [](SampleRig& r) { RunTo(r, RunPoint::Done); }, RunEnding::Programmed, 0,
       Programmed},
      {"not needed",
       [](SampleRig& r) {
         RunTo(r, RunPoint::WaitChemSet, "KV/7143 V2.15\r\n");
         r.Receive("35\r\n");
       },
       RunEnding::NotNeeded, 1, Untouched},
      {"not a KV/7143",
       [](SampleRig& r) {
         RunTo(r, RunPoint::WaitModel);
         r.Receive("KV/7134 V2.14\r\n");
       },
       RunEnding::Refused, 1, Untouched},
      {"too old, more bytes while its box is open",
       [](SampleRig& r) {
         RunTo(r, RunPoint::WaitChemSet, "KV/7143 V0.99\r\n");
         int boxes = 0;
         r.window.duringMessage = [&r, &boxes] {
           if (boxes++ == 0) r.Receive("34\r\n");
         };
         r.Receive("34\r\n");
       },
       RunEnding::Refused, 1, Untouched},
      {"silence",
       [](SampleRig& r) {
         RunTo(r, RunPoint::WaitPrompt);
         r.timer.Advance(kCommandReplyWaitMs);
       },
       RunEnding::NoConnection, 1, Untouched},
      {"silence while the files are held",
       [](SampleRig& r) {
         RunTo(r, RunPoint::WaitLoader);
         r.timer.Advance(kLoaderReadyWaitMs);
       },
       RunEnding::NoConnection, 1, InLoader},
      {"the reset unanswered",
       [](SampleRig& r) {
         RunTo(r, RunPoint::Reset);
         r.timer.Advance(kCommandReplyWaitMs);
       },
       RunEnding::NoConnection, 1, Unconfirmed},
      {"cancelled after the reset went out",
       [](SampleRig& r) {
         RunTo(r, RunPoint::Reset);
         r.Click();
       },
       RunEnding::Cancelled, 0, Unconfirmed},
      {"no copy of the images",
       [](SampleRig& r) {
         r.engine.SetCopyDirectory(r.File("nowhere"));
         r.Click();
         r.engine.SetCopyDirectory("");
       },
       RunEnding::ImageProblem, 1, Untouched},
      {"the port refuses a frame",
       [](SampleRig& r) {
         RunTo(r, RunPoint::ProgramApp);
         r.port.failPutCharAt = r.port.putChars;
         r.Receive(kOkReply);
       },
       RunEnding::NoConnection, 1, InLoader},
      {"image damaged after the application was checked",
       [](SampleRig& r) {
         r.Write(kChemistryImage.fileName, "junk");
         RunTo(r, RunPoint::WaitChemSet);
         r.Receive("34\r\n");
       },
       RunEnding::ImageProblem, 1, Untouched},
      {"erase failed",
       [](SampleRig& r) {
         RunTo(r, RunPoint::EraseApp);
         r.Receive(kEraseFailedLine);
       },
       RunEnding::InstrumentFailure, 1, InLoader},
      {"negative verdict",
       [](SampleRig& r) {
         RunTo(r, RunPoint::AppVerdict);
         r.Receive("Checksum Error\r\n");
       },
       RunEnding::InstrumentFailure, 1, InLoader},
      {"cancelled while the files are held",
       [](SampleRig& r) {
         RunTo(r, RunPoint::SwitchMode);
         r.Click();
       },
       RunEnding::Cancelled, 0, InLoader},
      {"cancelled in a phase",
       [](SampleRig& r) {
         RunTo(r, RunPoint::ProgramData);
         r.Click();
       },
       RunEnding::Cancelled, 0, InLoader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleRig rig;
    // What the window has seen when it hears of the ending.
    std::size_t statusesThen = 0;
    std::size_t messagesThen = 0;
    bool activeThen = true;
    bool filesOpenThen = true;
    int stateThen = -1;
    rig.window.onRunEnded = [&](RunEnding) {
      statusesThen = rig.window.statuses.size();
      messagesThen = rig.window.messages.size();
      activeThen = rig.engine.RunActive();
      filesOpenThen = rig.engine.ImageFilesOpen();
      stateThen = rig.engine.UpgradeState;
    };
    EXPECT_FALSE(rig.engine.RunActive());
    c.act(rig);
    rig.window.duringMessage = nullptr;

    EXPECT_EQ(rig.window.endings, std::vector<RunEnding>{c.ending});
    EXPECT_EQ(rig.engine.LastEnding, c.ending);
    EXPECT_EQ(rig.engine.Condition(), c.left);
    // The window is told as values: the run's start, each message with the
    // ending it brings, and the ending with what it left in the instrument.
    EXPECT_EQ(rig.window.starts, 1);
    for (const auto& message : rig.window.messages) EXPECT_EQ(message.ending, c.ending);
    ASSERT_EQ(rig.window.outcomes.size(), 1u);
    EXPECT_EQ(rig.window.outcomes[0].instrument, c.left);
    EXPECT_EQ(rig.window.messages.size(), c.messages);
    EXPECT_EQ(messagesThen, c.messages);
    EXPECT_EQ(statusesThen, rig.window.statuses.size());
    EXPECT_EQ(rig.window.status, c.ending == RunEnding::Programmed ? kSuccessStatus : kIdleStatus);
    EXPECT_FALSE(activeThen);
    EXPECT_FALSE(filesOpenThen);
    EXPECT_EQ(stateThen, usIdle);
    EXPECT_TRUE(rig.Idle());
    EXPECT_FALSE(rig.engine.RunActive());
    EXPECT_FALSE(rig.engine.ImageFilesOpen());

    // Nothing more is told until the next run ends; its Start forgets the
    // last ending.
    rig.timer.Advance(kChecksumVerdictWaitMs);
    rig.Receive(kOkReply);
    rig.engine.ConnectResetClick();
    EXPECT_EQ(rig.window.endings.size(), 1u);
    rig.Click();
    EXPECT_TRUE(rig.engine.RunActive());
    EXPECT_EQ(rig.engine.LastEnding, RunEnding::None);
    EXPECT_EQ(rig.window.endings.size(), 1u);
  }
}

// A run is active from its Start through every step to its ending.
TEST(RunEndings, ARunIsActiveFromStartToItsEnd) {
  const RunPoint points[] = {
      RunPoint::WaitPrompt, RunPoint::WaitModel,   RunPoint::WaitChemSet, RunPoint::SwitchMode,
      RunPoint::WaitLoader, RunPoint::EraseApp,    RunPoint::ProgramApp,  RunPoint::AppVerdict,
      RunPoint::EraseData,  RunPoint::ProgramData, RunPoint::Reset,       RunPoint::Done,
  };
  SampleRig rig;
  EXPECT_FALSE(rig.engine.RunActive());
  RunTo(rig, RunPoint::WaitPrompt);
  EXPECT_TRUE(rig.engine.RunActive());
  for (std::size_t i = 1; i < std::size(points); ++i) {
    PlayScript(rig, points[i - 1], points[i]);
    EXPECT_EQ(rig.engine.RunActive(), points[i] != RunPoint::Done) << static_cast<int>(points[i]);
    EXPECT_TRUE(rig.window.endings.size() == (points[i] == RunPoint::Done ? 1u : 0u));
  }
}

// Bringing the window to rest on a port is no ending of a run.
TEST(RunEndings, ConnectResetClickTellsOfNoEnding) {
  SampleRig rig;  // its rig has called ConnectResetClick already
  rig.engine.ConnectFirstPort();
  rig.engine.ConnectResetClick();
  EXPECT_TRUE(rig.window.endings.empty());
  RunTo(rig, RunPoint::Done);
  rig.engine.ConnectResetClick();
  EXPECT_EQ(rig.window.endings, std::vector<RunEnding>{RunEnding::Programmed});
}

// Should a run be in progress, a reset ends it as a Cancel does, told once
// and at once; the next run starts clean.
TEST(RunEndings, ConnectResetClickDuringARunEndsItAsACancel) {
  SampleRig rig;
  RunTo(rig, RunPoint::EraseApp);
  rig.engine.ConnectResetClick();
  EXPECT_EQ(rig.window.endings, std::vector<RunEnding>{RunEnding::Cancelled});
  EXPECT_FALSE(rig.engine.RunActive());
  EXPECT_FALSE(rig.engine.ImageFilesOpen());
  RunTo(rig, RunPoint::WaitModel);
  EXPECT_TRUE(rig.engine.RunActive());
  EXPECT_EQ(rig.window.endings.size(), 1u);
}

}  // namespace
