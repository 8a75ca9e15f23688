#pragma once
// The instrument's side of a whole run, as one script: tests reach a point of
// a run the way a real run does, and every answer of the engine on the way is
// checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dialogue_steps.h"
#include "dialogue_texts.h"
#include "dialogue_waits.h"
#include "engine_rig.h"
#include "image_fixture.h"
#include "run_texts.h"

namespace kv::testing {

// A byte string written as numbers.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (const int v : values) text += static_cast<char>(v);
  return text;
}

// What an erase of `units` units answers: the count line (its first byte
// 0x80 + units), a line per unit, then "OK".
inline std::string EraseReply(int units) {
  std::string reply = Bytes({0x80 + units}) + "\r\n";
  for (int unit = 0; unit < units; ++unit) reply += upgrade::kUnitErasedLine;
  return reply + upgrade::kOkReply;
}

// The frame a record is sent as: count, address MSB first, data, checksum.
inline std::string Frame(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const std::uint8_t count = static_cast<std::uint8_t>(data.size() + 5);
  std::string frame(1, static_cast<char>(count));
  unsigned sum = count;
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame += static_cast<char>((address >> shift) & 0xFF);
    sum += (address >> shift) & 0xFF;
  }
  for (const auto byte : data) {
    frame += static_cast<char>(byte);
    sum += byte;
  }
  return frame + static_cast<char>(0xFF - (sum & 0xFF));
}

inline const std::vector<std::uint8_t> kAppData1 = {0x01, 0x02, 0x03, 0x04};
inline const std::vector<std::uint8_t> kAppData2 = {0xFF, 0x00, 0x80, 0x7F, 0x0D, 0x0A};
inline const std::vector<std::uint8_t> kChemData1 = {0x11, 0x22};
inline const std::vector<std::uint8_t> kChemData2 = {0x33};

// Appflash.hex of two records and Programs.hex of two blocks.
inline void WriteSampleImages(const TempDir& dir) {
  dir.Write(upgrade::kApplicationImage.fileName,
            kHeader + SRecord("S3", 0x1000, kAppData1) + SRecord("S3", 0x1004, kAppData2) + kEnd);
  dir.Write(upgrade::kChemistryImage.fileName, kHeader + SRecord("S3", 0x20000, kChemData1) +
                                                   kEnd + SRecord("S3", 0x30000, kChemData2) +
                                                   kEnd);
}

// An engine whose image directory holds the sample images.
struct SampleRig : TempDir, fakes::EngineRig {
  SampleRig() : EngineRig(Path()) { WriteSampleImages(*this); }
};

// How a run stops at an image file, and what it then says, as each image
// words it.
enum class ImageStop {
  CannotOpen,    // missing, held, not a regular file
  BadHeader,     // the first line is not a sound S0 record
  ErrorReading,  // a later line would stop the phase
  Failure,       // the instrument refused a record, or its verdict
};
inline std::string ImageStopText(const upgrade::ImageProgramming& image, ImageStop stop,
                                 const std::string& path) {
  switch (stop) {
    case ImageStop::CannotOpen:
      return image.cannotOpenPrefix + path + ".";
    case ImageStop::BadHeader:
      return path + image.badHeaderSuffix;
    case ImageStop::ErrorReading:
      return upgrade::kErrorReadingPrefix + path + ".";
    case ImageStop::Failure:
      return image.failureMessage;
  }
  return {};
}

// The points of a run, in order.
enum class RunPoint {
  WaitPrompt,   // Start pressed, "\r\n" sent
  WaitModel,    // "IID" sent
  WaitChemSet,  // "$PID" sent
  SwitchMode,   // "$LDR" sent
  WaitLoader,   // the loader woken up
  EraseApp,     // "AE" sent
  ProgramApp,   // "AP" sent, no record yet
  AppVerdict,   // the application's end marker sent
  EraseData,    // "DE" sent
  ProgramData,  // "DP" sent, no record yet
  Reset,        // "RS" sent
  Done,         // "Programming successful!"
};

struct ScriptStep {
  std::string reply;  // one notification; empty: the instrument restarts into its loader
  std::string sent;   // the engine's whole answer
  RunPoint reached;
};

// After Start: an instrument at 2.14 with chemistry set 34 upgraded from the
// sample images.
inline const std::vector<ScriptStep>& SampleRun() {
  using namespace upgrade;
  static const std::vector<ScriptStep> steps = {
      {kPromptReply, kIdentifyCommand, RunPoint::WaitModel},
      {"KV/7143 Software Version 2.14\r\n", kChemSetCommand, RunPoint::WaitChemSet},
      {"34\r\n", kLoaderCommand, RunPoint::SwitchMode},
      {"", kWakeUpCommand, RunPoint::WaitLoader},
      {kReadyReply, kEraseAppCommand, RunPoint::EraseApp},
      {EraseReply(2), kProgramAppCommand, RunPoint::ProgramApp},
      {kOkReply, Frame(0x1000, kAppData1), RunPoint::ProgramApp},
      {kOkReply, Frame(0x1004, kAppData2), RunPoint::ProgramApp},
      {kOkReply, Bytes({kEndMarker}), RunPoint::AppVerdict},
      {kChecksumOkReply, kEraseDataCommand, RunPoint::EraseData},
      {EraseReply(1), kProgramDataCommand, RunPoint::ProgramData},
      {kOkReply, Frame(0x20000, kChemData1), RunPoint::ProgramData},
      {kOkReply, Bytes({kEndMarker}), RunPoint::ProgramData},
      {kOkReply, Frame(0x30000, kChemData2), RunPoint::ProgramData},
      {kOkReply, Bytes({kEndMarker}), RunPoint::ProgramData},
      {kOkReply, kResetCommand, RunPoint::Reset},
      {kOkReply, "", RunPoint::Done},
  };
  return steps;
}

// Plays the steps of SampleRun() that come after the first step reaching
// `from` (from WaitPrompt: all of them), up to the first that reaches `to`.
// The identification and chemistry set lines may be replaced.
inline void PlayScript(fakes::EngineRig& rig, RunPoint from, RunPoint to,
                       const std::string& idLine = {}, const std::string& chemLine = {}) {
  if (to == from) return;
  bool playing = from == RunPoint::WaitPrompt;
  for (const auto& step : SampleRun()) {
    if (!playing) {
      playing = step.reached == from;
      continue;
    }
    std::string reply = step.reply;
    if (step.reached == RunPoint::WaitChemSet && !idLine.empty()) reply = idLine;
    if (step.reached == RunPoint::SwitchMode && !chemLine.empty()) reply = chemLine;
    if (reply.empty()) {
      rig.timer.Advance(upgrade::kLoaderRestartWaitMs);
    } else {
      rig.Receive(reply);
    }
    EXPECT_EQ(rig.TakeSent(), step.sent) << "answering " << reply;
    if (step.reached == to) return;
  }
}

// Presses Start and plays the run until `to` is reached.
inline void RunTo(fakes::EngineRig& rig, RunPoint to, const std::string& idLine = {},
                  const std::string& chemLine = {}) {
  rig.Click();
  EXPECT_EQ(rig.TakeSent(), upgrade::kWakeUpCommand);
  PlayScript(rig, RunPoint::WaitPrompt, to, idLine, chemLine);
}

}  // namespace kv::testing
