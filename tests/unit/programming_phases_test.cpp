// The programming phases: frames, progress, the end of each file, and every
// way a phase can fail.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine_rig.h"
#include "image_fixture.h"
#include "upgrade_script.h"

namespace {

using kv::fakes::EngineRig;
using namespace kv::testing;
using namespace kv::upgrade;

// An engine whose erase of `state` has just answered "OK".
void EnterPhase(EngineRig& rig, TUpgradeState eraseState) {
  rig.engine.AppVersion = 214;
  rig.engine.ChemSetNumber = 34;
  rig.engine.UpgradeState = eraseState;
  rig.Receive("OK\r\n");
}

TEST(ApplicationPhase, SendsFramesWithProgressThenTheEndMarkerAndAwaitsTheVerdict) {
  for (const int chemSet : {34, 35}) {
    TempDir dir;
    dir.Write("Appflash.hex", "S00600004844521B\r\nS3090000100001020304DC\r\nS70500000000FA\r\n");
    EngineRig rig(dir.Path());
    EnterPhase(rig, usEraseApp);
    rig.engine.ChemSetNumber = chemSet;
    EXPECT_EQ(rig.TakeSent(), "AP\r\n");
    EXPECT_EQ(rig.window.position, 0);
    EXPECT_EQ(rig.window.status, "Upgrading instrument software...");
    EXPECT_EQ(rig.timer.interval, 1000);

    rig.Receive("OK\r\n");
    EXPECT_EQ(rig.TakeSent(), Bytes({0x09, 0x00, 0x00, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0xDC}));
    EXPECT_EQ(rig.window.position, 72);  // 42 of 58 bytes

    rig.Receive("OK\r\n");
    EXPECT_EQ(rig.TakeSent(), Bytes({0x00}));
    EXPECT_EQ(rig.window.position, 100);
    EXPECT_EQ(rig.window.status, "Verifying checksum...");
    EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
    EXPECT_EQ(rig.timer.interval, 15000);

    rig.Receive("Checksum OK\r\n");
    EXPECT_EQ(rig.TakeSent(), chemSet == 34 ? "DE\r\n" : "RS\r\n");
  }
}

TEST(ApplicationPhase, FramesAreTheRecordsAsTheFileHoldsThem) {
  struct Case {
    const char* line;
    std::string frame;
  };
  const Case cases[] = {
      {"S30500000000FA\r\n", Bytes({0x05, 0, 0, 0, 0, 0xFA})},
      // The ninth data digit is not sent.
      {"S30900001000010203045DC\r\n",
       Bytes({0x09, 0x00, 0x00, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0xDC})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("Appflash.hex", kHeader + c.line + kEnd);
    EngineRig rig(dir.Path());
    EnterPhase(rig, usEraseApp);
    rig.TakeSent();
    rig.Receive("OK\r\n");
    EXPECT_EQ(rig.TakeSent(), c.frame) << c.line;
  }
}

TEST(DataPhase, EachBlockEndsWithAMarkerAndTheEndOfTheFileLeadsToTheReset) {
  // Blank lines, blanks and a DOS end-of-file byte after the last record are
  // the end of the file too.
  for (const std::string tail : {"", "\r\n\r\n", " \r\n\x1A", "\x1A"}) {
    SCOPED_TRACE(tail);
    TempDir dir;
    dir.Write("Programs.hex", kHeader + SRecord("S3", 0x100, {1}) + SRecord("S3", 0x101, {2}) +
                                  kEnd + SRecord("S3", 0x200, {3}) + kEnd + tail);
    EngineRig rig(dir.Path());
    EnterPhase(rig, usEraseData);
    EXPECT_EQ(rig.TakeSent(), "DP\r\n");
    EXPECT_EQ(rig.window.status, "Upgrading chemistries...");
    const std::vector<std::string> expected = {Frame(0x100, {1}), Frame(0x101, {2}), Bytes({0}),
                                               Frame(0x200, {3}), Bytes({0}),        "RS\r\n"};
    std::vector<std::string> sent;
    for (size_t i = 0; i < expected.size(); ++i) {
      rig.Receive("OK\r\n");
      sent.push_back(rig.TakeSent());
    }
    EXPECT_EQ(sent, expected);
    EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
    EXPECT_EQ(rig.window.position, 100);  // kept through the reset
    EXPECT_EQ(rig.engine.UpgradeState, usReset);
  }
}

struct FailureCase {
  const char* name;
  TUpgradeState erase;
  std::optional<std::string> file;   // nullopt: missing
  std::vector<std::string> replies;  // after the phase's command
  std::string message;               // "$" stands for the file's path
};

TEST(ProgrammingPhases, EveryFailureEndsIdleWithItsMessageAndTheFileClosed) {
  const std::string s3a = SRecord("S3", 0x10, {0xAA, 0xBB});
  const std::string s3b = SRecord("S3", 0x12, {0xCC});
  const std::string damaged = "S3060000001400CD\r\n";  // checksum off by one
  const FailureCase cases[] = {
      {"missing application", usEraseApp, std::nullopt, {}, "Cannot open the file $."},
      {"missing data", usEraseData, std::nullopt, {}, "Cannot open the hex file $."},
      {"empty application", usEraseApp, "", {}, "$ is corrupted."},
      {"bad header", usEraseApp, "S00600004844521C\r\n" + s3a + kEnd, {}, "$ is corrupted."},
      {"empty data", usEraseData, "", {}, "$ is not a valid Motorola S-record hex file."},
      {"no S7 in application", usEraseApp, kHeader + s3a, {"OK\r\n", "OK\r\n"}, "Error reading $."},
      {"S1 in application", usEraseApp, kHeader + "S1030000FC\r\n", {"OK\r\n"}, "Error reading $."},
      {"S1 in data", usEraseData, kHeader + "S1030000FC\r\n", {"OK\r\n"}, "Error reading $."},
      {"damaged data line",
       usEraseData,
       kHeader + s3a + damaged + kEnd,
       {"OK\r\n", "OK\r\n"},
       "Error reading $."},
      {"blank line between data records",
       usEraseData,
       kHeader + s3a + "\r\n" + s3b + kEnd,
       {"OK\r\n", "OK\r\n"},
       "Error reading $."},
      {"count byte not the length",
       usEraseApp,
       kHeader + "S30A0000100001020304DB\r\n" + kEnd,
       {"OK\r\n"},
       "Error reading $."},
      {"lower-case data line",
       usEraseData,
       kHeader + "S306000000000aCF\r\n" + kEnd,
       {"OK\r\n"},
       "Error reading $."},
      {"S3 too short for a frame",
       usEraseApp,
       kHeader + "S300FF\r\n" + kEnd,
       {"OK\r\n"},
       "Error reading $."},
      {"data frame refused",
       usEraseData,
       kHeader + s3a + s3b + kEnd,
       {"OK\r\n", "Failed\r\n"},
       "Failed to program data."},
      {"two replies in one",
       usEraseData,
       kHeader + s3a + s3b + kEnd,
       {"OK\r\nOK\r\n"},
       "Failed to program data."},
      {"negative verdict",
       usEraseApp,
       kHeader + s3a + kEnd,
       {"OK\r\n", "OK\r\n", "Checksum Error\r\n"},
       "Failed to program application."},
      {"OK in place of the verdict",
       usEraseApp,
       kHeader + s3a + kEnd,
       {"OK\r\n", "OK\r\n", "OK\r\n"},
       "Failed to program application."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const char* fileName = c.erase == usEraseApp ? "Appflash.hex" : "Programs.hex";
    if (c.file) dir.Write(fileName, *c.file);
    EngineRig rig(dir.Path());
    EnterPhase(rig, c.erase);
    for (const auto& reply : c.replies) rig.Receive(reply);
    const std::string path = dir.File(fileName);
    std::string message = c.message;
    if (const auto at = message.find('$'); at != std::string::npos) message.replace(at, 1, path);
    ASSERT_EQ(rig.window.messages.size(), 1u);
    EXPECT_EQ(rig.window.messages[0].text, message);
    EXPECT_EQ(rig.window.messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(rig.Idle());
    EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
    EXPECT_EQ(rig.TakeSent().find("RS\r\n"), std::string::npos);
  }
}

TEST(ProgrammingPhases, AFailedEntryShowsItsMessageWhileTheEraseStateIsCurrent) {
  TempDir dir;
  EngineRig rig(dir.Path());
  EnterPhase(rig, usEraseApp);
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].stateWhenShown, usEraseApp);
  EXPECT_EQ(rig.TakeSent(), "");
}

TEST(ProgrammingPhases, APortErrorMidFrameEndsTheRunAtOnce) {
  TempDir dir;
  dir.Write("Appflash.hex", kHeader + SRecord("S3", 0x10, {1, 2, 3}) + kEnd);
  EngineRig rig(dir.Path());
  EnterPhase(rig, usEraseApp);
  rig.port.failPutCharAt = rig.port.putChars + 3;
  // A reply arriving while the message is open must not send the next frame.
  rig.window.duringMessage = [&] { rig.Receive("OK\r\n"); };
  rig.Receive("OK\r\n");
  // Three bytes of the frame were queued when the fourth failed: none of
  // them reaches the line.
  EXPECT_EQ(rig.TakeSent(), "AP\r\n");
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text, "Output buffer too small for block");
  EXPECT_EQ(rig.window.messages[0].stateWhenShown, usIdle);
  EXPECT_TRUE(rig.Idle());
  EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
}

TEST(ProgrammingPhases, ProgressIsRightForFilesBeyondTwentyOneMegabytes) {
  // 23 MB of records: HexBytesRead x 100 passes 32 bits two thirds of the way.
  const std::string record = SRecord("S3", 0, std::vector<std::uint8_t>(250, 0x5A));
  std::string content = kHeader;
  const int records = 23'000'000 / static_cast<int>(record.size());
  content.reserve(content.size() + static_cast<size_t>(records) * record.size() + kEnd.size());
  for (int i = 0; i < records; ++i) content += record;
  content += kEnd;
  TempDir dir;
  dir.Write("Appflash.hex", content);
  EngineRig rig(dir.Path());
  EnterPhase(rig, usEraseApp);
  ASSERT_EQ(rig.TakeSent(), "AP\r\n");
  int last = 0;
  for (int i = 0; i < records; ++i) {
    rig.Receive("OK\r\n");
    ASSERT_GE(rig.window.position, last) << "record " << i;
    last = rig.window.position;
    rig.port.sent.clear();
  }
  EXPECT_EQ(last, 99);
  rig.Receive("OK\r\n");
  EXPECT_EQ(rig.window.position, 100);
  EXPECT_EQ(rig.TakeSent(), Bytes({0}));
}

}  // namespace
