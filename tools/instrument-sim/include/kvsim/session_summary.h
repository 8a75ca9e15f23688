#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kvsim/sim_options.h"

namespace kvsim {

struct PhaseCounts {
  int erases = 0;
  int frames = 0;             // every frame received, stored or not
  int failedFrames = 0;       // answered "Failed": bad checksum, too short, or refused on purpose
  std::size_t dataBytes = 0;  // data bytes stored
  int markers = 0;
};

struct SessionSummary {
  int commands = 0;
  PhaseCounts app;
  PhaseCounts data;
  std::vector<std::string> verdicts;  // replies to application end markers, without CR LF
  bool resetAnswered = false;         // the OK to "RS" has been written out
  // Nothing left to answer and no transfer under way: the next line is taken as a command.
  bool awaitingCommand = true;
  bool silent = false;
  bool linkClosed = false;
  bool chatterSent = false;  // the idle chatter has all been written out
  bool frameCut = false;     // the cut frame's first half has come and its rest is lost
  int restartLines = 0;      // lines written while restarting into the loader
  // The application answers again after the restart that follows the reset, and from then on
  // reports this version (in its identification line, unless one is given whole) and chemistry
  // set: the new ones where the session upgraded them, else those it had.
  bool restartedAfterReset = false;
  std::string reportedVersion;
  std::string reportedChemistrySet;
  int violations = 0;

  // The counts of a memory (loader_memories.h).
  const PhaseCounts& Of(Phase phase) const;
  PhaseCounts& Of(Phase phase);
};

// Several "name: value" lines, for people and for grep.
std::string FormatSummary(const SessionSummary& summary);

}  // namespace kvsim
