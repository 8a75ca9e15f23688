#pragma once
// A plain reading of an image file, written apart from the reader, so that the
// fuzz targets can tell which bytes the programming phases ought to send.
//
// A line is read in the record layout, counted 0-based over its L characters
// with the line end: type [0,2), count [2,4), address [4,12), data [12,L-4),
// checksum [L-4,L-2), line end [L-2,L), each field cut short where the line
// is. A line shorter than 4 characters holds its checksum in its first two. A
// line passes when it ends in CR LF, every whole digit pair between the type
// and the checksum, and the checksum, are upper-case hex, all of them add up
// to 0xFF in their low byte, and the count, the first pair, is the number of
// pairs after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fuzz {

// No line longer than this can pass: the count is at most 255 and must equal
// the number of whole pairs between the type and the checksum field, which
// a line of L characters holds (L - 8) / 2 + 1 of. The reader reads no
// further than this into a line; a longer one ends the phase as damaged.
inline constexpr std::size_t kLongestLine = 517;

// How much of `line` the reader takes in.
inline std::size_t ReadLength(std::string_view line) { return std::min(line.size(), kLongestLine); }

struct ReferenceLine {
  bool passes = false;
  std::string_view type;  // the first two characters, whether or not the line passes
  // Of a passing S3 line: count, four address bytes, the data bytes and the
  // checksum, when every one of them is there.
  std::optional<std::string> frame;
};

inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte written as two hex digits at `at`; -1 when they are not both there.
inline int HexPairAt(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return -1;
  const int high = HexDigitValue(text[at]);
  const int low = HexDigitValue(text[at + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

inline ReferenceLine ReadReferenceLine(std::string_view line) {
  ReferenceLine result;
  const std::size_t length = line.size();
  result.type = line.substr(0, 2);
  const std::size_t checksumAt = length >= 4 ? length - 4 : 0;
  const int checksum = HexPairAt(line, checksumAt);
  if (checksum < 0) return result;
  int sum = checksum;
  int pairsAfterCount = 0;  // the checksum, and all but the first below
  for (std::size_t at = 2; at + 2 <= checksumAt; at += 2) {
    const int value = HexPairAt(line, at);
    if (value < 0) return result;
    sum += value;
    ++pairsAfterCount;
  }
  const int count = checksumAt >= 4 ? HexPairAt(line, 2) : -1;
  const bool crLf = length >= 2 && line.substr(length - 2) == "\r\n";
  result.passes = crLf && sum % 256 == 0xFF && count == pairsAfterCount;
  if (!result.passes || result.type != "S3") return result;

  std::string frame;
  bool whole = true;
  const auto take = [&](std::size_t at) {
    const int value = HexPairAt(line, at);
    whole = whole && value >= 0;
    frame += static_cast<char>(value);
  };
  take(2);
  for (std::size_t at = 4; at < 12; at += 2) take(at);
  // The data field ends where the checksum begins; a lone last digit is not sent.
  for (std::size_t at = 12; at + 2 <= checksumAt; at += 2) take(at);
  take(checksumAt);
  if (whole) result.frame = std::move(frame);
  return result;
}

// How much of a file a run copies before it reads it: all of it, unless a
// line runs longer than any record; the copy then ends one character past
// the longest line that could pass.
inline std::size_t CopiedLength(std::string_view file) {
  std::size_t sinceLineFeed = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    sinceLineFeed = file[i] == '\n' ? 0 : sinceLineFeed + 1;
    if (sinceLineFeed > kLongestLine) return i + 1;
  }
  return file.size();
}

// The lines of a file, each with its LF; a last line without one counts too.
inline std::vector<std::string_view> SplitLines(std::string_view file) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    const std::size_t take = end == std::string_view::npos ? file.size() : end + 1;
    lines.push_back(file.substr(0, take));
    file.remove_prefix(take);
  }
  return lines;
}

// Nothing but line ends, blanks and the DOS end-of-file byte, and not too
// long to be read whole.
inline bool IsBlankLine(std::string_view line) {
  return line.size() <= kLongestLine &&
         line.find_first_not_of(std::string_view("\r\n \x1A", 4)) == std::string_view::npos;
}

// Where a run of blank lines starting at `first` ends: the index of the first
// line after it that is not blank, or lines.size() when only blank lines follow.
inline std::size_t EndOfBlankLines(const std::vector<std::string_view>& lines, std::size_t first) {
  std::size_t i = first;
  while (i < lines.size() && IsBlankLine(lines[i])) ++i;
  return i;
}

// What a phase sends for a file whose lines all pass: a frame per S3 record
// and the end marker 0x00 per S7 record, in file order. The application phase
// stops at its first S7 record; the data phase goes on to the end of the file.
inline std::vector<std::string> ReferenceTransfer(std::string_view file, bool stopAtFirstEnd) {
  std::vector<std::string> items;
  const auto lines = SplitLines(file);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const ReferenceLine line = ReadReferenceLine(lines[i]);
    if (line.frame) {
      items.push_back(*line.frame);
    } else if (line.passes && line.type == "S7") {
      items.emplace_back(1, '\0');
      if (stopAtFirstEnd) break;
    } else if (!stopAtFirstEnd && IsBlankLine(lines[i])) {
      break;  // the end of the file, or a damaged line: either way the last item
    } else {
      break;
    }
  }
  return items;
}

}  // namespace kv::fuzz
