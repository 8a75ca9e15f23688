// The programming phases: frames, progress, the end of each file, and every
// way a phase can fail.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "engine_rig.h"
#include "image_fixture.h"
#include "run_texts.h"
#include "upgrade_script.h"

namespace {

using kv::fakes::EngineRig;
using namespace kv::testing;
using namespace kv::upgrade;

// An engine whose erase of `state` has just answered "OK".
void EnterPhase(EngineRig& rig, TUpgradeState eraseState) {
  // The earlier dialogue is skipped by setting the engine's fields directly. The OK then does the
  // work of entering the phase: it opens the image, checks the header and sends the programming
  // command, or fails there. A test must therefore write its image before calling this.
  rig.engine.AppVersion = 214;
  rig.engine.ChemSetNumber = 34;
  rig.engine.UpgradeState = eraseState;
  rig.Receive(kOkReply);
}

TEST(ApplicationPhase, SendsFramesWithProgressThenTheEndMarkerAndAwaitsTheVerdict) {
  // The set number decides what follows a good verdict: 34 goes on to erase the data, 35 goes
  // straight to the reset.
  for (const int chemSet : {34, 35}) {
    TempDir dir;
    dir.Write(kApplicationImage.fileName,
              "S00600004844521B\r\nS3090000100001020304DC\r\nS70500000000FA\r\n");
    EngineRig rig(dir.Path());
    EnterPhase(rig, usEraseApp);
    // Replaces the 34 stored by EnterPhase; this is early enough, as the number shows its effect
    // at the verdict below.
    rig.engine.ChemSetNumber = chemSet;
    EXPECT_EQ(rig.TakeSent(), kProgramAppCommand);
    EXPECT_EQ(rig.window.position, 0);
    EXPECT_EQ(rig.window.status, kApplicationImage.statusText);
    EXPECT_EQ(rig.timer.interval, kRecordAckWaitMs);

    rig.Receive(kOkReply);
    // The S3 line becomes ten bytes: the count 09, four address bytes, four data bytes and the
    // checksum DC. The record type and the line end are not sent.
    EXPECT_EQ(rig.TakeSent(), Bytes({0x09, 0x00, 0x00, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0xDC}));
    EXPECT_EQ(rig.window.position, 72);  // 42 of 58 bytes

    rig.Receive(kOkReply);
    EXPECT_EQ(rig.TakeSent(), Bytes({kEndMarker}));
    EXPECT_EQ(rig.window.position, 100);
    EXPECT_EQ(rig.window.status, kVerifyingStatus);
    // The file is closed as soon as the end marker goes out, not held through the wait for the
    // verdict.
    EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
    EXPECT_EQ(rig.timer.interval, kChecksumVerdictWaitMs);

    rig.Receive(kChecksumOkReply);
    EXPECT_EQ(rig.TakeSent(), chemSet == 34 ? kEraseDataCommand : kResetCommand);
  }
}

TEST(ApplicationPhase, FramesAreTheRecordsAsTheFileHoldsThem) {
  struct Case {
    const char* line;
    std::string frame;
  };
  // The first line is the smallest frame: its count of 05 covers four address bytes and the
  // checksum, with no data between them.
  const Case cases[] = {
      {"S30500000000FA\r\n", Bytes({0x05, 0, 0, 0, 0, 0xFA})},
      // The ninth data digit is not sent.
      {"S30900001000010203045DC\r\n",
       Bytes({0x09, 0x00, 0x00, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0xDC})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write(kApplicationImage.fileName, kHeader + c.line + kEnd);
    EngineRig rig(dir.Path());
    EnterPhase(rig, usEraseApp);
    // Discards the programming command, so that the next TakeSent returns the frame alone.
    rig.TakeSent();
    rig.Receive(kOkReply);
    EXPECT_EQ(rig.TakeSent(), c.frame) << c.line;
  }
}

TEST(DataPhase, EachBlockEndsWithAMarkerAndTheEndOfTheFileLeadsToTheReset) {
  // Blank lines, blanks and a DOS end-of-file byte after the last record are
  // the end of the file too.
  for (const std::string tail : {"", "\r\n\r\n", " \r\n\x1A", "\x1A"}) {
    SCOPED_TRACE(tail);
    TempDir dir;
    dir.Write(kChemistryImage.fileName, kHeader + SRecord("S3", 0x100, {1}) +
                                            SRecord("S3", 0x101, {2}) + kEnd +
                                            SRecord("S3", 0x200, {3}) + kEnd + tail);
    EngineRig rig(dir.Path());
    EnterPhase(rig, usEraseData);
    EXPECT_EQ(rig.TakeSent(), kProgramDataCommand);
    EXPECT_EQ(rig.window.status, kChemistryImage.statusText);
    const std::string marker = Bytes({kEndMarker});
    // One item for each OK. A marker closes each block, and a plain OK to the last marker brings
    // the reset; no checksum verdict comes between, unlike in the application phase.
    const std::vector<std::string> expected = {
        Frame(0x100, {1}), Frame(0x101, {2}), marker, Frame(0x200, {3}), marker, kResetCommand};
    std::vector<std::string> sent;
    for (size_t i = 0; i < expected.size(); ++i) {
      // Taking the output after every reply shows that each OK releases one item; two sent
      // together or one sent late would change the list.
      rig.Receive(kOkReply);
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
  ImageStop says;
};

TEST(ProgrammingPhases, EveryFailureEndsIdleWithItsMessageAndTheFileClosed) {
  const std::string s3a = SRecord("S3", 0x10, {0xAA, 0xBB});
  const std::string s3b = SRecord("S3", 0x12, {0xCC});
  const std::string damaged = "S3060000001400CD\r\n";  // checksum off by one
  const std::string ok = kOkReply;
  // The number of replies places each failure. Opening and header failures need none, as they come
  // on entry; the first OK reads the record after the header, the second the next. With only the
  // header and s3a, the first OK sends s3a and the second meets the end of the file without an S7.
  // In the count case, 0A promises ten bytes but nine follow; the checksum DB agrees with that
  // count, so the length alone gives it away.
  const FailureCase cases[] = {
      {"missing application", usEraseApp, std::nullopt, {}, ImageStop::CannotOpen},
      {"missing data", usEraseData, std::nullopt, {}, ImageStop::CannotOpen},
      {"empty application", usEraseApp, "", {}, ImageStop::BadHeader},
      {"bad header", usEraseApp, "S00600004844521C\r\n" + s3a + kEnd, {}, ImageStop::BadHeader},
      // A sound record in place of the header is no header: taken as one, it
      // would be lost to the instrument.
      {"application begins with an S3 record", usEraseApp, s3a + kEnd, {}, ImageStop::BadHeader},
      {"empty data", usEraseData, "", {}, ImageStop::BadHeader},
      {"data begins with an S3 record", usEraseData, s3a + kEnd, {}, ImageStop::BadHeader},
      {"no S7 in application", usEraseApp, kHeader + s3a, {ok, ok}, ImageStop::ErrorReading},
      {"S1 in application", usEraseApp, kHeader + "S1030000FC\r\n", {ok}, ImageStop::ErrorReading},
      {"S1 in data", usEraseData, kHeader + "S1030000FC\r\n", {ok}, ImageStop::ErrorReading},
      {"damaged data line",
       usEraseData,
       kHeader + s3a + damaged + kEnd,
       {ok, ok},
       ImageStop::ErrorReading},
      {"blank line between data records",
       usEraseData,
       kHeader + s3a + "\r\n" + s3b + kEnd,
       {ok, ok},
       ImageStop::ErrorReading},
      {"count byte not the length",
       usEraseApp,
       kHeader + "S30A0000100001020304DB\r\n" + kEnd,
       {ok},
       ImageStop::ErrorReading},
      {"lower-case data line",
       usEraseData,
       kHeader + "S306000000000aCF\r\n" + kEnd,
       {ok},
       ImageStop::ErrorReading},
      {"S3 too short for a frame",
       usEraseApp,
       kHeader + "S300FF\r\n" + kEnd,
       {ok},
       ImageStop::ErrorReading},
      {"data frame refused",
       usEraseData,
       kHeader + s3a + s3b + kEnd,
       {ok, "Failed\r\n"},
       ImageStop::Failure},
      {"two replies in one",
       usEraseData,
       kHeader + s3a + s3b + kEnd,
       {ok + ok},
       ImageStop::Failure},
      {"negative verdict",
       usEraseApp,
       kHeader + s3a + kEnd,
       {ok, ok, "Checksum Error\r\n"},
       ImageStop::Failure},
      {"OK in place of the verdict",
       usEraseApp,
       kHeader + s3a + kEnd,
       {ok, ok, ok},
       ImageStop::Failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The erase state picks both the file name and the expected texts. The image pointer is
    // dereferenced unchecked, so a case must name a state that has an image.
    const ImageProgramming& image = *StepOf(c.erase).image;
    // With nullopt the directory stays without the file, while an empty string writes a file of no
    // bytes: the first is CannotOpen, the second BadHeader.
    if (c.file) dir.Write(image.fileName, *c.file);
    EngineRig rig(dir.Path());
    EnterPhase(rig, c.erase);
    // Each string is one notification. Two OKs in a single one do not equal the expected reply, so
    // they count as a failure and not as two acknowledgements.
    for (const auto& reply : c.replies) rig.Receive(reply);
    ASSERT_EQ(rig.window.messages.size(), 1u);
    EXPECT_EQ(rig.window.messages[0].text, ImageStopText(image, c.says, dir.File(image.fileName)));
    EXPECT_EQ(rig.window.messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(rig.Idle());
    EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
    EXPECT_EQ(rig.TakeSent().find(kResetCommand), std::string::npos);
  }
}

TEST(ProgrammingPhases, AFailedEntryShowsItsMessageWhileTheEraseStateIsCurrent) {
  TempDir dir;
  EngineRig rig(dir.Path());
  // The directory is empty, so the phase fails while opening its image, before the programming
  // command is sent and before the state moves on from the erase.
  EnterPhase(rig, usEraseApp);
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].stateWhenShown, usEraseApp);
  EXPECT_EQ(rig.TakeSent(), "");
}

TEST(ProgrammingPhases, APortErrorMidFrameEndsTheRunAtOnce) {
  TempDir dir;
  dir.Write(kApplicationImage.fileName, kHeader + SRecord("S3", 0x10, {1, 2, 3}) + kEnd);
  EngineRig rig(dir.Path());
  EnterPhase(rig, usEraseApp);
  // The offset starts from the characters already put, so it is relative to the coming frame:
  // three of its bytes are accepted and the next is refused.
  rig.port.failPutCharAt = rig.port.putChars + 3;
  // A reply arriving while the message is open must not send the next frame.
  rig.window.duringMessage = [&] { rig.Receive(kOkReply); };
  rig.Receive(kOkReply);
  // Three bytes of the frame were queued when the fourth failed: none of
  // them reaches the line.
  EXPECT_EQ(rig.TakeSent(), kProgramAppCommand);
  ASSERT_EQ(rig.window.messages.size(), 1u);
  EXPECT_EQ(rig.window.messages[0].text, kv::fakes::FakePort::kRefusal);
  // Unlike a failed entry, a port error is shown once the state is idle, so the OK delivered by
  // duringMessage finds no run to continue.
  EXPECT_EQ(rig.window.messages[0].stateWhenShown, usIdle);
  EXPECT_TRUE(rig.Idle());
  EXPECT_FALSE(rig.engine.Reader().HexFile.IsOpen());
}

TEST(ProgrammingPhases, ProgressIsRightForFilesBeyondTwentyOneMegabytes) {
  // 23 MB of records: HexBytesRead x 100 passes 32 bits two thirds of the way.
  const std::string record = SRecord("S3", 0, std::vector<std::uint8_t>(250, 0x5A));
  std::string content = kHeader;
  // 21,474,836 x 100 is the last such product within a signed 32-bit integer, so a file of about
  // 23,000,000 bytes passes that limit before its end.
  const int records = 23'000'000 / static_cast<int>(record.size());
  content.reserve(content.size() + static_cast<size_t>(records) * record.size() + kEnd.size());
  for (int i = 0; i < records; ++i) content += record;
  content += kEnd;
  TempDir dir;
  dir.Write(kApplicationImage.fileName, content);
  EngineRig rig(dir.Path());
  EnterPhase(rig, usEraseApp);
  ASSERT_EQ(rig.TakeSent(), kProgramAppCommand);
  int last = 0;
  for (int i = 0; i < records; ++i) {
    rig.Receive(kOkReply);
    // A product that wrapped round would show here as a position lower than the one before.
    ASSERT_GE(rig.window.position, last) << "record " << i;
    last = rig.window.position;
    // Emptied on each pass so that the frames of the whole file do not pile up; the final check
    // then sees the marker alone.
    rig.port.sent.clear();
  }
  // All S3 records are read but the S7 is not, so the share is just under 100 and is cut down to
  // 99, not rounded up.
  EXPECT_EQ(last, 99);
  rig.Receive(kOkReply);
  EXPECT_EQ(rig.window.position, 100);
  EXPECT_EQ(rig.TakeSent(), Bytes({kEndMarker}));
}

}  // namespace
