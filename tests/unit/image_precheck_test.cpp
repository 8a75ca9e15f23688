// Before anything is erased, every image file the run will program is read
// through: a run that is bound to fail stops while the instrument is whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "engine_rig.h"
#include "idle_texts.h"
#include "image_fixture.h"
#include "other_holder.h"
#include "run_texts.h"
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
  const ImageProgramming* stopsAt;  // the file the run stops at; nullptr: the run goes on
  ImageStop says;
  const char* detail;  // a part of the box's detail
};

TEST(ImagePrecheck, ARunThatWouldFailStopsBeforeAnythingIsErased) {
  const std::string damagedLine = "S3060000001400CD\r\n";  // checksum off by one
  const ImageProgramming* const app = &kApplicationImage;
  const ImageProgramming* const data = &kChemistryImage;
  const PrecheckCase cases[] = {
      {"missing application", "34\r\n", "KV/7143 V2.14\r\n", std::nullopt, kGoodData, app,
       ImageStop::CannotOpen, "does not exist"},
      {"missing data", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp, std::nullopt, data,
       ImageStop::CannotOpen, "does not exist"},
      {"empty application", "34\r\n", "KV/7143 V2.14\r\n", "", kGoodData, app,
       ImageStop::BadHeader, "empty"},
      {"data header fails its check", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       "S00600004844521C\r\n" + SRecord("S3", 0, {1}) + kEnd, data, ImageStop::BadHeader,
       "Line 1: its checksum"},
      // A sound data record in place of the header: taken for the header, it
      // would never reach the instrument, and nothing would tell (the data
      // get no verdict).
      {"application begins with an S3 record", "34\r\n", "KV/7143 V2.14\r\n",
       SRecord("S3", 0x1000, {1, 2, 3, 4}) + kEnd, kGoodData, app, ImageStop::BadHeader,
       "Line 1: the file must begin with an S0 record, not S3."},
      {"data begins with an S3 record", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       SRecord("S3", 0x2000, {9}) + SRecord("S3", 0x2001, {8}) + kEnd, data,
       ImageStop::BadHeader, "Line 1: the file must begin with an S0 record, not S3."},
      {"application without its S7", "34\r\n", "KV/7143 V2.14\r\n", kHeader + SRecord("S3", 0, {1}),
       kGoodData, app, ImageStop::ErrorReading, "ends after line 2"},
      {"damaged line in the middle of the data", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kHeader + SRecord("S3", 0, {1}) + damagedLine + SRecord("S3", 1, {2}) + kEnd, data,
       ImageStop::ErrorReading, "Line 3: its checksum does not match."},
      {"count byte not the length", "34\r\n", "KV/7143 V2.14\r\n",
       kHeader + "S30A0000100001020304DB\r\n" + kEnd, kGoodData, app, ImageStop::ErrorReading,
       "Line 2: its count byte"},
      {"a line longer than any record", "34\r\n", "KV/7143 V2.14\r\n",
       kHeader + SRecord("S3", 0, {1}) + "S3" + std::string(100000, '0') + "\r\n" + kEnd,
       kGoodData, app, ImageStop::ErrorReading,
       "Line 3: it is longer than any S-record line (more than 517 characters)"},
      {"S1 record in the data", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp, kHeader + "S1030000FC\r\n",
       data, ImageStop::ErrorReading, "type S1"},
      {"blank line between data records", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kHeader + SRecord("S3", 0, {1}) + "\r\n" + kEnd, data, ImageStop::ErrorReading,
       "Line 3: a blank"},
      {"found in its loader, data missing", nullptr, nullptr, kGoodApp, std::nullopt, data,
       ImageStop::CannotOpen, "does not exist"},
      // Only the files this run programs are read.
      {"data only, application missing", "34\r\n", "KV/7143 V2.15\r\n", std::nullopt, kGoodData,
       nullptr, {}, nullptr},
      {"application only, data damaged", "35\r\n", "KV/7143 V2.14\r\n", kGoodApp, "junk", nullptr,
       {}, nullptr},
      {"data ends in blank lines", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kGoodData + "\r\n \r\n\x1A", nullptr, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.app) dir.Write(kApplicationImage.fileName, *c.app);
    if (c.data) dir.Write(kChemistryImage.fileName, *c.data);
    EngineRig rig(dir.Path());
    rig.Click();
    std::string expectedSent = kWakeUpCommand;
    if (c.chemLine) {
      rig.Receive(kPromptReply);
      rig.Receive(c.idLine);
      rig.Receive(c.chemLine);
      expectedSent = expectedSent + kIdentifyCommand + kChemSetCommand;
    } else {
      rig.Receive(kReadyReply);
    }
    if (!c.stopsAt) {
      EXPECT_TRUE(rig.window.messages.empty());
      EXPECT_EQ(rig.TakeSent(), expectedSent + (c.chemLine ? kLoaderCommand : kEraseAppCommand));
      continue;
    }
    // Nothing more reaches the instrument, and the run is over.
    EXPECT_EQ(rig.TakeSent(), expectedSent);
    ASSERT_EQ(rig.window.messages.size(), 1u);
    EXPECT_EQ(rig.window.messages[0].text,
              ImageStopText(*c.stopsAt, c.says, dir.File(c.stopsAt->fileName)));
    EXPECT_NE(rig.window.messages[0].detail.find(c.detail), std::string::npos)
        << rig.window.messages[0].detail;
    EXPECT_TRUE(rig.Idle());
    rig.timer.Advance(kChecksumVerdictWaitMs);
    EXPECT_EQ(rig.TakeSent(), "");
  }
}

TEST(ImagePrecheck, AnUnknownImageDirectoryIsSaidAndNothingIsErased) {
  EngineRig rig("");
  RunTo(rig, RunPoint::WaitChemSet);
  rig.Receive("34\r\n");
  EXPECT_EQ(rig.TakeSent(), "");
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text,
            ImageStopText(kApplicationImage, ImageStop::CannotOpen, kApplicationImage.fileName));
  EXPECT_EQ(rig.window.messages[0].detail, kNoImageDirectory);
  EXPECT_TRUE(rig.Idle());
}

}  // namespace

namespace {

using kv::testing::OtherCouldRead;
using kv::testing::OtherHolder;

// Each file checked before the erase is held from the check until its phase
// has sent it: no other program may take or read it meanwhile.
TEST(HeldImages, EachFileIsHeldFromTheCheckUntilItsPhaseIsOver) {
  SampleRig rig;
  const std::string app = rig.File(kApplicationImage.fileName);
  const std::string data = rig.File(kChemistryImage.fileName);
  RunTo(rig, RunPoint::SwitchMode);
  EXPECT_TRUE(rig.engine.ImageFilesOpen());
  for (const std::string& path : {app, data}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(OtherHolder(path).Holds());
    EXPECT_FALSE(OtherCouldRead(path));
  }
  PlayScript(rig, RunPoint::SwitchMode, RunPoint::EraseData);
  EXPECT_TRUE(OtherCouldRead(app));
  EXPECT_FALSE(OtherCouldRead(data));
  PlayScript(rig, RunPoint::EraseData, RunPoint::Done);
  EXPECT_FALSE(rig.engine.ImageFilesOpen());
  EXPECT_TRUE(OtherHolder(app).Holds());
  EXPECT_TRUE(OtherHolder(data).Holds());
}

// A file replaced (another renamed over it) or removed between the check and
// its phase: the phase sends the file that was checked. Where the system
// refuses to change a held file, it stays as it was; either way every frame
// sent is the checked file's (PlayScript compares each one).
TEST(HeldImages, AFileReplacedOrRemovedAfterTheCheckIsSentAsChecked) {
  enum class Change { RenamedOver, Removed };
  for (const ImageProgramming* image : kImageSteps) {
    for (const Change change : {Change::RenamedOver, Change::Removed}) {
      SCOPED_TRACE(std::string(image->fileName) +
                   (change == Change::RenamedOver ? " renamed over" : " removed"));
      SampleRig rig;
      RunTo(rig, RunPoint::SwitchMode);  // checked, nothing erased yet
      const std::filesystem::path path = Utf8Path(rig.File(image->fileName));
      std::error_code refused;
      if (change == Change::RenamedOver) {
        const std::string other = rig.Write(
            "replacement.hex", kHeader + SRecord("S3", 0x5000, {0xEE, 0xEE}) +
                                   SRecord("S3", 0x5002, {0xEE}) + kEnd + kEnd);
        std::filesystem::rename(Utf8Path(other), path, refused);
      } else {
        std::filesystem::remove(path, refused);
      }
      PlayScript(rig, RunPoint::SwitchMode, RunPoint::Done);
      EXPECT_TRUE(rig.window.messages.empty());
      EXPECT_EQ(rig.window.status, kSuccessStatus);
      EXPECT_FALSE(rig.engine.ImageFilesOpen());
    }
  }
}

}  // namespace
