// Whole upgrades through the real serial port and timer against the
// simulated instrument.
#include <gtest/gtest.h>

#include <string>

#include "button_captions.h"
#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "idle_texts.h"
#include "live_rig.h"
#include "sample_memory.h"

namespace {

using kv::testing::LiveRig;
using kvsim::Phase;
using namespace kv::upgrade;

// A run that worked leaves no message, one beep and the start caption back in place. The reset
// gets up to two seconds to reach the simulator, and the summary is read only after that wait, so
// it covers the run up to the reset.
void ExpectSuccess(LiveRig& rig) {
  EXPECT_TRUE(rig.window.messages.empty())
      << (rig.window.messages.empty() ? "" : rig.window.messages[0].text);
  EXPECT_EQ(rig.window.status, kSuccessStatus);
  EXPECT_EQ(rig.window.caption, kStartCaption);
  EXPECT_EQ(rig.window.beeps, 1);
  EXPECT_TRUE(rig.sim.WaitForReset(std::chrono::seconds(2)));
  const auto summary = rig.sim.Summary();
  EXPECT_EQ(summary.violations, 0);
  kv::testing::ExpectSampleImagesStored(rig.sim);
}

TEST(UpgradeOverPty, InstrumentAt214WithChemistrySet34IsUpgradedWhole) {
  LiveRig rig({});
  ASSERT_TRUE(rig.RunUpgrade());
  ExpectSuccess(rig);
  // The verdict the instrument gave is the one the utility waits for.
  const auto verdicts = rig.sim.Summary().verdicts;
  // Ends the test on an empty list, where verdicts[0] below would read past the end.
  ASSERT_EQ(verdicts.size(), 1u);
  // The simulator records the verdict without its line end, so that is added back before the
  // comparison.
  EXPECT_EQ(verdicts[0] + "\r\n", kChecksumOkReply);
}

TEST(UpgradeOverPty, InstrumentAlreadyInItsLoaderIsUpgradedWhole) {
  kvsim::SimOptions options;
  options.startInLoader = true;
  options.fragmentation = {3, std::chrono::microseconds(200)};  // replies in pieces
  LiveRig rig(options);
  ASSERT_TRUE(rig.RunUpgrade());
  ExpectSuccess(rig);
}

TEST(UpgradeOverPty, RefusedRecordEndsTheRunWithItsMessageAndNoReset) {
  kvsim::SimOptions options;
  options.startInLoader = true;
  options.refusedFrames = {{Phase::kApplication, 40}};
  LiveRig rig(options);
  ASSERT_TRUE(rig.RunUpgrade());
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text, kApplicationImage.failureMessage);
  EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
  const auto summary = rig.sim.Summary();
  // The count stops at the refused record's number, 40, so the run sent no later application
  // record; zero data erases show that it did not go on to the data image either.
  EXPECT_EQ(summary.app.frames, 40);
  EXPECT_EQ(summary.data.erases, 0);
  EXPECT_FALSE(summary.resetAnswered);
}

}  // namespace
