// Before anything is erased, every image file the run will program is read
// through: a run that is bound to fail stops while the instrument is whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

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
      {"empty application", "34\r\n", "KV/7143 V2.14\r\n", "", kGoodData, app, ImageStop::BadHeader,
       "empty"},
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
       SRecord("S3", 0x2000, {9}) + SRecord("S3", 0x2001, {8}) + kEnd, data, ImageStop::BadHeader,
       "Line 1: the file must begin with an S0 record, not S3."},
      {"application without its S7", "34\r\n", "KV/7143 V2.14\r\n", kHeader + SRecord("S3", 0, {1}),
       kGoodData, app, ImageStop::ErrorReading, "ends after line 2"},
      {"damaged line in the middle of the data", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kHeader + SRecord("S3", 0, {1}) + damagedLine + SRecord("S3", 1, {2}) + kEnd, data,
       ImageStop::ErrorReading, "Line 3: its checksum does not match."},
      {"count byte not the length", "34\r\n", "KV/7143 V2.14\r\n",
       kHeader + "S30A0000100001020304DB\r\n" + kEnd, kGoodData, app, ImageStop::ErrorReading,
       "Line 2: its count byte"},
      {"a line longer than any record", "34\r\n", "KV/7143 V2.14\r\n",
       kHeader + SRecord("S3", 0, {1}) + "S3" + std::string(100000, '0') + "\r\n" + kEnd, kGoodData,
       app, ImageStop::ErrorReading,
       "Line 3: it is longer than any S-record line (more than 517 characters)"},
      {"S1 record in the data", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp, kHeader + "S1030000FC\r\n",
       data, ImageStop::ErrorReading, "type S1"},
      {"blank line between data records", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kHeader + SRecord("S3", 0, {1}) + "\r\n" + kEnd, data, ImageStop::ErrorReading,
       "Line 3: a blank"},
      {"found in its loader, data missing", nullptr, nullptr, kGoodApp, std::nullopt, data,
       ImageStop::CannotOpen, "does not exist"},
      // Only the files this run programs are read.
      {"data only, application missing",
       "34\r\n",
       "KV/7143 V2.15\r\n",
       std::nullopt,
       kGoodData,
       nullptr,
       {},
       nullptr},
      {"application only, data damaged",
       "35\r\n",
       "KV/7143 V2.14\r\n",
       kGoodApp,
       "junk",
       nullptr,
       {},
       nullptr},
      {"data ends in blank lines",
       "34\r\n",
       "KV/7143 V2.14\r\n",
       kGoodApp,
       kGoodData + "\r\n \r\n\x1A",
       nullptr,
       {},
       nullptr},
      // Erasing the memory and writing nothing into it is no upgrade.
      {"application without data records", "34\r\n", "KV/7143 V2.14\r\n", kHeader + kEnd, kGoodData,
       app, ImageStop::ErrorReading, "no data (S3) records"},
      {"data blocks without data records", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kHeader + kEnd + kEnd, data, ImageStop::ErrorReading, "no data (S3) records"},
      {"LF line ends", "34\r\n", "KV/7143 V2.14\r\n", "S00600004844521B\n", kGoodData, app,
       ImageStop::BadHeader, "Line 1: it ends in LF alone"},
      {"last line without its line end", "34\r\n", "KV/7143 V2.14\r\n", kGoodApp,
       kHeader + SRecord("S3", 0x2000, {9}) + "S70500000000FA", data, ImageStop::ErrorReading,
       "Line 3: it has no line end"},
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

using kv::testing::OtherHolder;

enum class Change { Overwritten, Truncated, Appended, RenamedOver, Removed, Held };

// Makes `change` to `path` as another program would.
void ChangeFile(TempDir& dir, const std::string& path, Change change) {
  const std::string other =
      kHeader + SRecord("S3", 0x5000, {0xEE, 0xEE}) + SRecord("S3", 0x5002, {0xEE}) + kEnd + kEnd;
  std::error_code ignored;
  switch (change) {
    case Change::Overwritten:
      std::ofstream(Utf8Path(path), std::ios::binary | std::ios::in | std::ios::out) << other;
      break;
    case Change::Truncated:
      std::filesystem::resize_file(Utf8Path(path), 20, ignored);
      break;
    case Change::Appended:
      std::ofstream(Utf8Path(path), std::ios::binary | std::ios::app) << other;
      break;
    case Change::RenamedOver:
      std::filesystem::rename(Utf8Path(dir.Write("replacement.hex", other)), Utf8Path(path),
                              ignored);
      break;
    case Change::Removed:
      std::filesystem::remove(Utf8Path(path), ignored);
      break;
    case Change::Held:
      break;
  }
}

// A run copies its image files when it starts, checks the copies before the
// erase and sends the copies: whatever is done to the files meanwhile, every
// frame sent is the one checked (PlayScript compares each), and the run ends
// programmed. The files themselves are free for others from the copy on.
TEST(RunCopies, WhatIsDoneToAFileDuringARunChangesNothingSent) {
  const std::pair<const char*, Change> changes[] = {
      {"overwritten", Change::Overwritten}, {"truncated", Change::Truncated},
      {"appended to", Change::Appended},    {"renamed over", Change::RenamedOver},
      {"removed", Change::Removed},         {"held by another program", Change::Held},
  };
  const std::pair<const char*, RunPoint> moments[] = {
      {"before the check", RunPoint::WaitModel},    {"after the check", RunPoint::SwitchMode},
      {"in the erase", RunPoint::EraseApp},         {"in the application", RunPoint::ProgramApp},
      {"in the data's erase", RunPoint::EraseData}, {"in the data", RunPoint::ProgramData},
  };
  for (const ImageProgramming* image : kImageSteps) {
    for (const auto& [changeName, change] : changes) {
      for (const auto& [momentName, moment] : moments) {
        SCOPED_TRACE(std::string(image->fileName) + " " + changeName + " " + momentName);
        SampleRig rig;
        const std::string path = rig.File(image->fileName);
        RunTo(rig, moment);
        std::optional<OtherHolder> holder;
        if (change == Change::Held) {
          holder.emplace(path);
          EXPECT_TRUE(holder->Holds());
        }
        ChangeFile(rig, path, change);
        PlayScript(rig, moment, RunPoint::Done);
        EXPECT_TRUE(rig.window.messages.empty());
        EXPECT_EQ(rig.window.status, kSuccessStatus);
        EXPECT_FALSE(rig.engine.ImageFilesOpen());
      }
    }
  }
}

// A copy that cannot be made ends the run before anything is sent, with the
// file it could not copy and why.
TEST(RunCopies, ACopyThatCannotBeMadeEndsTheRunBeforeAnythingIsSent) {
  SampleRig rig;
  rig.engine.SetCopyDirectory(rig.File("no such directory"));
  rig.Click();
  EXPECT_EQ(rig.TakeSent(), "");
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text,
            kCannotCopyPrefix + rig.File(kApplicationImage.fileName) + kCannotCopySuffix);
  EXPECT_NE(rig.window.messages[0].detail.find("no such directory"), std::string::npos);
  EXPECT_TRUE(rig.Idle());
  ASSERT_EQ(rig.window.endings.size(), 1u);
  EXPECT_EQ(rig.window.endings[0], RunEnding::ImageProblem);
  EXPECT_FALSE(rig.engine.ImageFilesOpen());
  EXPECT_EQ(rig.engine.Condition(), InstrumentCondition::Untouched);
}

// An identifying run sends nothing of the images and copies none.
TEST(RunCopies, AnIdentificationCopiesNothing) {
  SampleRig rig;
  rig.engine.SetCopyDirectory(rig.File("no such directory"));
  rig.engine.StartIdentification();
  EXPECT_EQ(rig.TakeSent(), kWakeUpCommand);
  EXPECT_FALSE(rig.engine.ImageFilesOpen());
}

}  // namespace
