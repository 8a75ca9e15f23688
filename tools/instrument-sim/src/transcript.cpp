/*
 * Renders transcript entries as text, one line each, with the time, the kind's name and the
 * entry's text.
 */
#include "kvsim/transcript.h"

#include <cstdio>

namespace kvsim {

std::string_view KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kCommand:
      return "command";
    case EntryKind::kFrame:
      return "frame";
    case EntryKind::kMarker:
      return "marker";
    case EntryKind::kReply:
      return "reply";
    case EntryKind::kFault:
      return "fault";
    case EntryKind::kIgnored:
      return "ignored";
    case EntryKind::kViolation:
      return "violation";
    case EntryKind::kInfo:
      return "info";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string FormatTranscript(const std::vector<TranscriptEntry>& entries) {
  std::string out;
  for (const TranscriptEntry& entry : entries) {
    const auto micros = entry.at.count();
    char stamp[48];
    // 1234567 microseconds print as 1.234567, padded on the left. The kind column is 9 wide to fit
    // "violation", and passing data() to %s works because KindName returns views of whole,
    // null-terminated literals.
    std::snprintf(stamp, sizeof stamp, "%6lld.%06lld %-9s ",
                  static_cast<long long>(micros / 1'000'000),
                  static_cast<long long>(micros % 1'000'000), KindName(entry.kind).data());
    out += stamp;
    out += entry.text;
    out += '\n';
  }
  return out;
}

}  // namespace kvsim
