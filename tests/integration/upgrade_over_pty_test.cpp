// Whole upgrades through the real serial port and timer against the
// simulated instrument.
#include <gtest/gtest.h>

#include <string>

#include "live_rig.h"
#include "sample_memory.h"

namespace {

using kv::testing::LiveRig;
using kvsim::Phase;

void ExpectSuccess(LiveRig& rig) {
  EXPECT_TRUE(rig.window.messages.empty())
      << (rig.window.messages.empty() ? "" : rig.window.messages[0].text);
  EXPECT_EQ(rig.window.status, "Programming successful!");
  EXPECT_EQ(rig.window.caption, "&Start");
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
  EXPECT_EQ(rig.sim.Summary().verdicts, std::vector<std::string>{"Checksum OK"});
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
  EXPECT_EQ(rig.window.messages[0].text, "Failed to program application.");
  EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
  const auto summary = rig.sim.Summary();
  EXPECT_EQ(summary.app.frames, 40);
  EXPECT_EQ(summary.data.erases, 0);
  EXPECT_FALSE(summary.resetAnswered);
}

}  // namespace
