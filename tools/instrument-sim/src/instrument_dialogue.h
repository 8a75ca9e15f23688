#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "frame_assembler.h"
#include "kvsim/loader_memories.h"
#include "kvsim/sim_options.h"
#include "line_assembler.h"
#include "response.h"
#include "session_record.h"

namespace kvsim {

// The instrument's side of the line protocol: its application's commands, its loader's commands,
// record frames and end markers. Knows nothing of devices or clocks: it is handed received bytes
// one at a time and says how to answer; faults that the options place at a given event are
// decided here because only here are events counted.
class InstrumentDialogue {
 public:
  using Clock = std::chrono::steady_clock;

  InstrumentDialogue(const SimOptions& options, SessionRecord& record);

  // Returns a response when `byte` completes a command, frame or end marker. Nothing more may be
  // taken until the response has been carried out.
  std::optional<Response> Take(std::uint8_t byte, Clock::time_point at);

  // In a transfer without a verdict (the data's) the bytes "RS\r\n" where a frame would start
  // are either the reset command or the start of a frame whose count is 0x52. True while that is
  // all that has arrived: then only the next byte, or the line staying quiet, can tell.
  bool AwaitsQuietForReset() const;
  // The line has stayed quiet after "RS\r\n": it was the reset command.
  Response TakeQuietAsReset(Clock::time_point at);

  // True while records are being received, false while the next line is a command.
  bool Receiving() const { return mode_ == Mode::kReceiving; }
  // The line has been quiet for the loader's quiet time: the transfer is abandoned, a record cut
  // short given up, and the loader is back at its prompt.
  void StopReceiving(Clock::time_point at);
  // The restart after the reset is over: the application answers again, with what it carries now.
  void ApplicationUp(Clock::time_point at);

 private:
  enum class Mode { kApplication, kLoader, kReceiving };

  Response OnCommand(const std::string& line, Clock::time_point at);
  Response ApplicationCommand(const std::string& line, Clock::time_point at);
  Response LoaderCommand(const std::string& line, Clock::time_point at);
  Response Erase(Phase phase, Clock::time_point at);
  Response BeginReceiving(Phase phase, Clock::time_point at);
  Response Reset(Clock::time_point at);
  Response Unknown(const std::string& line, Clock::time_point at);
  Response OnFrame(Clock::time_point at);
  Response OnMarker(Clock::time_point at);
  // At the middle of the frame the options cut, the rest of it is lost on the line.
  void CutIfDue(Clock::time_point at);
  void LoseOnTheLine(std::uint8_t byte, Clock::time_point at);

  // A silence or close placed at `point`, already recorded.
  std::optional<Response> LinkFault(const EventPoint& point, Clock::time_point at);
  void AddNoise(const EventPoint& point, Response& response, Clock::time_point at);
  // The fault placed at `point`, else `handle()` with any noise placed there.
  template <typename Handler>
  Response Answer(const EventPoint& point, Clock::time_point at, Handler handle) {
    if (std::optional<Response> fault = LinkFault(point, at)) return *fault;
    Response response = handle();
    AddNoise(point, response, at);
    return response;
  }

  bool& Erased(Phase phase) { return erased_[IndexOf(phase)]; }
  bool& Upgraded(Phase phase) { return upgraded_[IndexOf(phase)]; }

  const SimOptions& options_;
  SessionRecord& record_;
  LineAssembler lines_;
  FrameAssembler frames_;
  std::minstd_rand noiseSource_;

  Mode mode_;
  // What the application reports: the options' at first, after an upgrade's restart the new ones.
  std::string version_;
  std::string chemistrySet_;
  // By IndexOf(Phase), since the last reset and each since its memory's erase: the end marker of
  // a memory with a verdict got "Checksum OK" (the application's); the frames of one without
  // were all stored and their blocks' end markers all acknowledged (the data's).
  std::array<bool, kMemoryCount> upgraded_{};
  Phase phase_ = Phase::kApplication;  // while kReceiving
  std::array<bool, kMemoryCount> erased_{};  // since the loader started
  int commandNumber_ = 0;
  int frameNumber_ = 0;     // since the phase's AP/DP
  int markerNumber_ = 0;    // since the phase's AP/DP
  int failedFrames_ = 0;    // since the phase's AP/DP
  bool blockOpen_ = false;  // a frame has come since the last end marker
  bool cutDone_ = false;
  std::size_t cutRest_ = 0;  // bytes of the cut frame still to be lost
  std::string cutLost_;
};

}  // namespace kvsim
