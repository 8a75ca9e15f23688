#pragma once
// The two programming phases of an upgrade: the application image sent after
// the application erase, the chemistry data image after the data erase. Each
// runs in lock step: every "OK\r\n" from the loader releases the next line of
// the file, sent as one binary record frame.
#include <cstdint>
#include <vector>

#include "hex_reader.h"
#include "phase_host.h"
#include "text.h"

namespace kv::image {

// What differs between the two phases.
struct PhaseProfile {
  PhaseKind kind;
  const char* statusText;
  const char* fileName;
  const char* cannotOpenPrefix;
  const char* badHeaderSuffix;
  const char* command;
  const char* failureMessage;
};

extern const PhaseProfile kApplicationPhase;
extern const PhaseProfile kChemistryPhase;

class ProgrammingPhases {
 public:
  explicit ProgrammingPhases(PhaseHost& host) : host_(host) {}

  // Entry actions: open the phase's image file, verify its S0 header and send
  // the phase's command. Any failure is shown and the run returns to idle.
  void BeginProgramApp() { BeginProgram(kApplicationPhase); }
  void BeginProgramData() { BeginProgram(kChemistryPhase); }

  // Reply rules, applied to the whole reply when it is complete.
  void ProgramAppReply(const Text& replyText) { ReplyRule(kApplicationPhase, replyText); }
  void ProgramDataReply(const Text& replyText) { ReplyRule(kChemistryPhase, replyText); }

  void CloseHexFile() { reader_.CloseHexFile(); }

  HexReader& Reader() { return reader_; }
  const HexReader& Reader() const { return reader_; }

 private:
  void BeginProgram(const PhaseProfile& phase);
  void ReplyRule(const PhaseProfile& phase, const Text& replyText);
  void SendNextRecord(const PhaseProfile& phase);
  bool SendFrame(const std::vector<std::uint8_t>& frame);
  void Fail(const Text& message);

  PhaseHost& host_;
  HexReader reader_;
};

}  // namespace kv::image
