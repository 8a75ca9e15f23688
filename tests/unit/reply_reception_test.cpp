// How notifications are built into replies, and the erase line rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "engine_rig.h"
#include "image_file.h"
#include "image_fixture.h"
#include "run_texts.h"
#include "upgrade_script.h"

namespace {

using kv::fakes::EngineRig;
using namespace kv::testing;
using namespace kv::upgrade;

struct SplitCase {
  const char* name;
  TUpgradeState state;
  std::vector<std::string> notifications;
  std::string expectedSent;
  bool succeeds = false;
};

TEST(ReplyReception, RepliesAreCompleteOnlyWhenANotificationEndsInLineFeed) {
  const SplitCase cases[] = {
      {"split reply", usReset, {"O", "K\r\n"}, "", true},
      {"split before LF", usWaitPrompt, {"?\r", "\n"}, kIdentifyCommand},
      {"LF not last", usWaitPrompt, {kPromptReply + std::string("X")}, ""},
      {"LF not last, then more", usReset, {kOkReply + std::string("X"), "\r\n"}, ""},
      {"stray line poisons the reply", usWaitPrompt, {"echo\r\n", kPromptReply}, ""},
      {"zero bytes are not added",
       usWaitLoader,
       {Bytes({0}) + "Ready" + Bytes({0, 13, 10})},
       kEraseAppCommand},
      {"zero byte last completes nothing", usWaitLoader, {kReadyReply + Bytes({0})}, ""},
      {"zero byte last, LF next", usWaitPrompt, {kPromptReply + Bytes({0}), "\n"}, ""},
      {"idle takes nothing", usIdle, {kPromptReply}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    rig.engine.UpgradeState = c.state;
    for (const auto& n : c.notifications) rig.Receive(n);
    EXPECT_EQ(rig.TakeSent(), c.expectedSent);
    EXPECT_EQ(rig.window.beeps, c.succeeds ? 1 : 0);
  }
}

TEST(ReplyReception, NothingIsTakenWhileReceptionIsDisabledOrIdle) {
  EngineRig rig;
  RunTo(rig, RunPoint::WaitPrompt);
  rig.timer.Advance(kCommandReplyWaitMs - 1);
  const long long due = rig.timer.due;
  // Disabled: the bytes stay waiting and the timer counts on untouched.
  rig.engine.ReceiveEnabled = false;
  rig.Receive("12345");
  EXPECT_EQ(rig.port.waiting.size(), 5u);
  EXPECT_TRUE(rig.timer.running);
  EXPECT_EQ(rig.timer.due, due);
  // Idle: nothing is taken either, and the timer is stopped for good.
  rig.engine.UpgradeState = usIdle;
  rig.engine.ReceiveEnabled = true;
  rig.Receive("678");
  EXPECT_EQ(rig.port.waiting.size(), 8u);
  EXPECT_FALSE(rig.timer.running);
  EXPECT_FALSE(rig.engine.ReceiveBusy);
}

TEST(ReplyReception, BytesAboveSevenBitsAreKept) {
  EngineRig rig;
  rig.engine.UpgradeState = usWaitPrompt;
  rig.Receive("\xB5\xFF?\r\n");
  EXPECT_EQ(rig.engine.ReplyText, "\xB5\xFF?\r\n");
}

TEST(ReplyReception, EveryHandledNotificationRestartsTheTimerSoTimeoutsMeasureSilence) {
  SampleRig rig;
  RunTo(rig, RunPoint::EraseApp);
  rig.Receive(Bytes({0x94}) + "\r\n");  // 20 units, each just within the wait
  for (int unit = 0; unit < 20; ++unit) {
    rig.timer.Advance(kCommandReplyWaitMs - 1);
    rig.Receive(kUnitErasedLine);
  }
  EXPECT_EQ(rig.window.position, 20);
  rig.timer.Advance(kCommandReplyWaitMs - 1);
  rig.Receive(kOkReply);
  EXPECT_TRUE(rig.window.messages.empty());
  EXPECT_EQ(rig.engine.UpgradeState, usProgramApp);
}

TEST(EraseLineRules, CountStarsAndEndInOneNotification) {
  SampleRig rig;
  rig.engine.UpgradeState = usEraseApp;
  rig.window.progressHistory.clear();
  rig.Receive(EraseReply(3));
  const std::vector<std::pair<int, int>> expected = {
      {0, 3}, {1, 3},   {2, 3}, {3, 3},  // the erase
      {0, 3}, {0, 100},                  // the programming phase begins
  };
  EXPECT_EQ(rig.window.progressHistory, expected);
  EXPECT_EQ(rig.TakeSent(), kProgramAppCommand);
  EXPECT_EQ(rig.engine.UpgradeState, usProgramApp);
}

// Once a line has ended the erase, the rest of the notification is no erase
// report: nothing more is sent for it, and it stays waiting in the port.
TEST(EraseLineRules, LinesAfterTheEraseEndedAreNoLongerTakenAsEraseLines) {
  struct Case {
    const char* name;
    std::string notification;
    std::string sent;
    TUpgradeState state;
    std::string waiting;  // left in the port
    std::string message;  // empty: none
  };
  const std::string ok = kOkReply;
  const std::string failed = kEraseFailedLine;
  const Case cases[] = {
      {"a unit line after OK", EraseReply(1) + kUnitErasedLine, kProgramAppCommand, usProgramApp,
       kUnitErasedLine, ""},
      {"a second OK enters the phase once", EraseReply(1) + ok, kProgramAppCommand, usProgramApp,
       ok, ""},
      {"a partial line after OK", EraseReply(1) + "*\r", kProgramAppCommand, usProgramApp, "*\r",
       ""},
      {"OK after Failed sends nothing", failed + "X\r\n" + ok, "", usIdle, "X\r\n" + ok,
       kApplicationImage.eraseFailedMessage},
      {"Failed after Failed shows one message", failed + failed, "", usIdle, failed,
       kApplicationImage.eraseFailedMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleRig rig;
    RunTo(rig, RunPoint::EraseApp);
    rig.Receive(c.notification);
    EXPECT_EQ(rig.TakeSent(), c.sent);
    EXPECT_EQ(rig.engine.UpgradeState, c.state);
    EXPECT_EQ(std::string(rig.port.waiting.begin(), rig.port.waiting.end()), c.waiting);
    if (c.message.empty()) {
      EXPECT_TRUE(rig.window.messages.empty());
    } else {
      ASSERT_EQ(rig.window.messages.size(), 1u);
      EXPECT_EQ(rig.window.messages[0].text, c.message);
    }
    // What was left waiting is what comes first in the next notification:
    // after the phase's command it spoils the reply, and the run ends with
    // the phase's failure, never with a frame sent on a stale "OK".
    if (c.state == usProgramApp) {
      rig.Receive(ok);
      EXPECT_EQ(rig.TakeSent(), "");
      EXPECT_TRUE(rig.Idle());
    } else {
      rig.Click();  // the next Start discards them
      EXPECT_TRUE(rig.port.waiting.empty());
    }
  }
}

TEST(ReplyReception, AReplyThatNeverEndsIsKeptToALineAndMatchesNothing) {
  SampleRig rig;
  RunTo(rig, RunPoint::WaitModel);
  // An identification that starts right but never ends: 10 MB without a LF.
  const std::string chunk = "KV/7143 " + std::string(4088, 'x');
  for (int i = 0; i < 2500; ++i) rig.Receive(chunk);
  EXPECT_LE(rig.engine.ReplyText.size(), 4096u);
  EXPECT_GE(rig.engine.ReplyText.capacity(), 4096u);
  EXPECT_LT(rig.engine.ReplyText.capacity(), 65536u);
  rig.Receive(" 2.14\r\n");
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text, kNotModelMessage);
  EXPECT_TRUE(rig.Idle());

  // In a state that only looks for equal replies, the run goes on until the
  // timeout, and Cancel ends it as always.
  RunTo(rig, RunPoint::Reset);
  for (int i = 0; i < 10; ++i) rig.Receive(chunk);
  rig.Receive(kOkReply);
  EXPECT_EQ(rig.engine.UpgradeState, usReset);
  rig.Click();
  EXPECT_TRUE(rig.Idle());
  EXPECT_EQ(rig.TakeSent(), "");
}

TEST(EraseLineRules, CountLineSetsTheMaximumFromItsFirstByte) {
  const std::pair<std::string, int> cases[] = {
      {Bytes({0x85}) + "\r\n", 5},
      {"\n", 10},
      {"\r\n", 13},
      {Bytes({0xFF}) + "\r\n", 127},
  };
  for (const auto& [line, maximum] : cases) {
    EngineRig rig;
    rig.engine.UpgradeState = usEraseData;
    rig.Receive(line);
    EXPECT_EQ(rig.window.maximum, maximum);
    EXPECT_EQ(rig.engine.ReplyText, "");
  }
}

TEST(EraseLineRules, FailedEraseEndsTheRunWithItsMessage) {
  for (const TUpgradeState state : {usEraseApp, usEraseData}) {
    EngineRig rig;
    rig.engine.UpgradeState = state;
    rig.Receive(Bytes({0x82}) + "\r\n" + kUnitErasedLine + kEraseFailedLine);
    ASSERT_EQ(rig.window.messages.size(), 1u);
    EXPECT_EQ(rig.window.messages[0].text, StepOf(state).image->eraseFailedMessage);
    EXPECT_EQ(rig.window.messages[0].stateWhenShown, state);
    EXPECT_TRUE(rig.Idle());
    EXPECT_EQ(rig.TakeSent(), "");
  }
}

}  // namespace
