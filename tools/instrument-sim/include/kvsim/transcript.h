#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kvsim {

enum class EntryKind {
  kCommand,    // a command line as received, without its CR
  kFrame,      // a record frame: phase, number, address, length, outcome
  kMarker,     // an end marker
  kReply,      // bytes sent, at the moment the first of them is written
  kFault,      // a fault the options asked for has been applied
  kIgnored,    // bytes received while the instrument has fallen silent
  kViolation,  // the other side broke the dialogue
  kInfo,       // a change of mode
};

std::string_view KindName(EntryKind kind);

struct TranscriptEntry {
  std::chrono::microseconds at;  // since the Instrument was made
  EntryKind kind;
  std::string text;
};

// One line per entry: seconds with microseconds, kind, text.
std::string FormatTranscript(const std::vector<TranscriptEntry>& entries);

}  // namespace kvsim
