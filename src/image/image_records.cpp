/*
 * Turns the lines of an image file into the records a programming phase acts on. ReadHeader must
 * come first, as it takes the S0 line; ReadNextRecord then handles one line per call, apart from
 * blank lines in a Blocks file, where it reads ahead. The caller stops at ImageEnd or Damaged. The
 * layout decides what an S7 record and the end of the file mean, and DescribeLine words most of
 * the failures from the state the reader is left in.
 */
#include "image_records.h"

#include <algorithm>

#include "record_frame.h"

namespace kv::image {
namespace {

// Nothing but line ends, blanks and the DOS end-of-file byte.
bool IsBlank(const Text& line) {
  // True for an empty line too, so callers test for that first: an empty HexLine means the end of
  // the file.
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\x1A'; });
}

std::string LineFaultText(LineFault fault) {
  switch (fault) {
    case LineFault::NotHexDigits:
      return "it holds characters that are not upper-case hex digits.";
    case LineFault::CountMismatch:
      return "its count byte does not match the number of bytes that follow it.";
    case LineFault::ChecksumMismatch:
      return "its checksum does not match.";
    case LineFault::TooShort:
      return "it is too short to be a record.";
    case LineFault::TooLong:
      return "it is longer than any S-record line (more than " +
             std::to_string(kLongestRecordLine) + " characters); the file was not read further.";
    case LineFault::LfWithoutCr:
      return "it ends in LF alone, where the instrument's files need CR LF line ends; convert "
             "the file (for example with unix2dos) and try again.";
    case LineFault::NoLineEnd:
      return "it has no line end; every line, the last one too, must end in CR LF.";
    case LineFault::None:
      break;
  }
  return "it is not a record that may stand here.";
}

// Blank lines are the end of the file when only blank lines follow them.
bool OnlyBlankLinesFollow(HexReader& reader) {
  for (;;) {
    reader.ReadHexLine();
    // Comes before the test for an empty line, so that a failed read cannot pass for the end of
    // the file. On false the reader stays at the line that ended the search, and the caller asks
    // it about that line.
    if (reader.ReadFailed() || reader.LineTooLong()) return false;
    if (reader.HexLine.empty()) return true;
    if (!IsBlank(reader.HexLine)) return false;
  }
}

}  // namespace

bool ReadHeader(HexReader& reader) {
  reader.ReadHexLine();
  reader.ParseHexLine();
  return reader.RecType == "S0";
}

std::string DescribeLine(const HexReader& reader) {
  // The order matters: a failed read and the end of the file have no line to describe, so they are
  // told before the line prefix is built.
  if (reader.ReadFailed())
    return "The file could not be read after line " + std::to_string(reader.LineNumber()) + ".";
  if (reader.HexLine.empty()) {
    return "The file ends after line " + std::to_string(reader.LineNumber()) +
           ", before its S7 record.";
  }
  std::string text = "Line " + std::to_string(reader.LineNumber()) + ": ";
  if (reader.LineTooLong()) return text + LineFaultText(LineFault::TooLong);
  if (!reader.RecType.empty()) {
    return text + "a record of type " + reader.RecType + " may not stand here.";
  }
  return text + LineFaultText(reader.LastFault());
}

void ReadNextRecord(HexReader& reader, ImageLayout layout, ImageRecord& record) {
  reader.ReadHexLine();
  reader.ParseHexLine();
  const bool blocks = layout == ImageLayout::Blocks;
  // Callers pass the same record again and again, so an old fault must not linger. The frame is
  // not cleared here and means something only for Data.
  record.problem.clear();
  record.line = 0;
  if (reader.ReadFailed() || reader.LineTooLong()) {
    record.kind = RecordKind::Damaged;
  } else if (reader.RecType == "S3") {
    if (BuildRecordFrame(reader.RecCount, reader.RecAddress, reader.RecData, reader.RecChecksum,
                         record.frame)) {
      record.kind = RecordKind::Data;
    } else {
      record.kind = RecordKind::Damaged;
      record.problem =
          "Line " + std::to_string(reader.LineNumber()) + ": it is too short for an S3 record.";
      record.line = reader.LineNumber();
      return;
    }
  } else if (reader.RecType == "S7") {
    // For the lines S3, S7, S3, S7 a Blocks file gives Data, BlockEnd, Data, BlockEnd and then
    // ImageEnd at the end of the file; a SingleBlock file ends at the first S7.
    record.kind = blocks ? RecordKind::BlockEnd : RecordKind::ImageEnd;
  } else if (blocks && reader.HexLine.empty()) {
    // In a SingleBlock file the end of the file falls through to Damaged instead, since its S7 is
    // still missing.
    record.kind = RecordKind::ImageEnd;
  } else if (blocks && IsBlank(reader.HexLine)) {
    const long long blankLine = reader.LineNumber();
    if (OnlyBlankLinesFollow(reader)) {
      record.kind = RecordKind::ImageEnd;
    } else if (reader.LineTooLong()) {
      record.kind = RecordKind::Damaged;
      record.problem = DescribeLine(reader);
      record.line = reader.LineNumber();
    } else {
      record.kind = RecordKind::Damaged;
      record.problem =
          "Line " + std::to_string(blankLine) + ": a blank line stands between records.";
      record.line = blankLine;
    }
    return;
  } else {
    record.kind = RecordKind::Damaged;
  }
  if (record.kind == RecordKind::Damaged) {
    record.problem = DescribeLine(reader);
    // An empty line here means that there is none to point at, so the number stays 0.
    record.line = reader.HexLine.empty() ? 0 : reader.LineNumber();
  }
}

}  // namespace kv::image
