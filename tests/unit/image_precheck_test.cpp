// Before anything is erased, every image file the run will program is read
// through: a run that is bound to fail stops while the instrument is whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine_rig.h"
#include "image_fixture.h"
#include "upgrade_script.h"

namespace {

using kv::fakes::EngineRig;
using namespace kv::testing;
using namespace kv::upgrade;

const std::string kGoodApp =
    kHeader + SRecord("S3", 0x1000, {1, 2, 3, 4}) + SRecord("S3", 0x1004, {5}) + kEnd;
const std::string kGoodData = kHeader + SRecord("S3", 0x2000, {9}) + kEnd;

struct PrecheckCase {
  const char* name;
  const char* chemLine;             // the instrument's chemistry set; nullptr: found in its loader
  const char* idLine;               // its identification
  std::optional<std::string> app;   // Appflash.hex; nullopt: missing
  std::optional<std::string> data;  // Programs.hex
  const char* message;              // "$/" stands for the directory; nullptr: the run goes on
  const char* detail;               // a part of the box's detail
};

TEST(ImagePrecheck, ARunThatWouldFailStopsBeforeAnythingIsErased) {
  const std::string damagedLine = "S3060000001400CD\r\n";  // checksum off by one
  const PrecheckCase cases[] = {
      {"missing application", "34\r\n", "KV/7143 V2.14\r\n", std::nullopt, kGoodData,
       "Cannot open the file $/Appflash.hex.", "does not exist"},
      {"missing data", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp, std::nullopt,
       "Cannot open the hex file $/Programs.hex.", "does not exist"},
      {"empty application", "34\r\n", "KV/7143 V2.14\r\n", "", kGoodData,
       "$/Appflash.hex is corrupted.", "empty"},
      {"data header fails its check", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       "S00600004844521C\r\n" + SRecord("S3", 0, {1}) + kEnd,
       "$/Programs.hex is not a valid Motorola S-record hex file.", "Line 1: its checksum"},
      {"application without its S7", "34\r\n", "KV/7143 V2.14\r\n", kHeader + SRecord("S3", 0, {1}),
       kGoodData, "Error reading $/Appflash.hex.", "ends after line 2"},
      {"damaged line in the middle of the data", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kHeader + SRecord("S3", 0, {1}) + damagedLine + SRecord("S3", 1, {2}) + kEnd,
       "Error reading $/Programs.hex.", "Line 3: its checksum does not match."},
      {"count byte not the length", "34\r\n", "KV/7143 V2.14\r\n",
       kHeader + "S30A0000100001020304DB\r\n" + kEnd, kGoodData, "Error reading $/Appflash.hex.",
       "Line 2: its count byte"},
      {"a line longer than any record", "34\r\n", "KV/7143 V2.14\r\n",
       kHeader + SRecord("S3", 0, {1}) + "S3" + std::string(100000, '0') + "\r\n" + kEnd,
       kGoodData, "Error reading $/Appflash.hex.",
       "Line 3: it is longer than any S-record line (more than 517 characters)"},
      {"S1 record in the data", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp, kHeader + "S1030000FC\r\n",
       "Error reading $/Programs.hex.", "type S1"},
      {"blank line between data records", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kHeader + SRecord("S3", 0, {1}) + "\r\n" + kEnd, "Error reading $/Programs.hex.",
       "Line 3: a blank"},
      {"found in its loader, data missing", nullptr, nullptr, kGoodApp, std::nullopt,
       "Cannot open the hex file $/Programs.hex.", "does not exist"},
      // Only the files this run programs are read.
      {"data only, application missing", "34\r\n", "KV/7143 V2.15\r\n", std::nullopt, kGoodData,
       nullptr, nullptr},
      {"application only, data damaged", "35\r\n", "KV/7143 V2.14\r\n", kGoodApp, "junk", nullptr,
       nullptr},
      {"data ends in blank lines", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kGoodData + "\r\n \r\n\x1A", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.app) dir.Write("Appflash.hex", *c.app);
    if (c.data) dir.Write("Programs.hex", *c.data);
    EngineRig rig(dir.Path());
    rig.Click();
    std::string expectedSent = "\r\n";
    if (c.chemLine) {
      rig.Receive("?\r\n");
      rig.Receive(c.idLine);
      rig.Receive(c.chemLine);
      expectedSent += "IID\r\n$PID\r\n";
    } else {
      rig.Receive("Ready\r\n");
    }
    if (!c.message) {
      EXPECT_TRUE(rig.window.messages.empty());
      EXPECT_EQ(rig.TakeSent(), expectedSent + (c.chemLine ? "$LDR\r" : "AE\r\n"));
      continue;
    }
    // Nothing more reaches the instrument, and the run is over.
    EXPECT_EQ(rig.TakeSent(), expectedSent);
    ASSERT_EQ(rig.window.messages.size(), 1u);
    EXPECT_EQ(rig.window.messages[0].text, InDirectory(c.message, dir.Path()));
    EXPECT_NE(rig.window.messages[0].detail.find(c.detail), std::string::npos)
        << rig.window.messages[0].detail;
    EXPECT_TRUE(rig.Idle());
    rig.timer.Advance(10000);
    EXPECT_EQ(rig.TakeSent(), "");
  }
}

TEST(ImagePrecheck, AnUnknownImageDirectoryIsSaidAndNothingIsErased) {
  EngineRig rig("");
  RunTo(rig, RunPoint::WaitChemSet);
  rig.Receive("34\r\n");
  EXPECT_EQ(rig.TakeSent(), "");
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text, "Cannot open the file Appflash.hex.");
  EXPECT_NE(rig.window.messages[0].detail.find("could not be determined"), std::string::npos);
  EXPECT_TRUE(rig.Idle());
}

}  // namespace
