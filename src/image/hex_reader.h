#pragma once
// Reads an S-record image file one line at a time and cuts each line into the
// fields of a record, checking its checksum. It delivers and checks records;
// what is done with each is the programming phase's business.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image_file.h"
#include "text.h"

namespace kv::image {

// The longest line, counted with its line end, that can pass ParseHexLine's
// check. The count byte is at most 0xFF and counts every byte after it, so
// a record holds at most 255 digit pairs after its count: type (2) + count
// (2) + 510 digits = 514 characters, 516 with CR LF. The check reads whole
// pairs only and ignores a lone data digit before the checksum, so one more
// character still passes: 517. Any longer line fails the count check
// whatever it holds, so refusing it unread changes no verdict, and reading
// stops there instead of taking a line of any length into memory.
inline constexpr std::size_t kLongestRecordLine = 517;

// Why ParseHexLine refused the line it cut last.
enum class LineFault {
  None,
  NotHexDigits,      // a character between the type and the line end is not 0-9 or A-F
  CountMismatch,     // the count byte is not the number of bytes that follow it
  ChecksumMismatch,  // the checksum byte does not match the bytes before it
  TooShort,          // too short to be a record, e.g. a lone line end
  TooLong,           // longer than kLongestRecordLine: no record is that long
  LfWithoutCr,       // the line ends in LF alone, not CR LF
  NoLineEnd,         // the last line of the file has no line end
};

class HexReader {
 public:
  // Full path of the image file of the current phase, used in its messages.
  std::string HexFileName;
  // The open image file; not open at start, after a failed open and after closing.
  ImageFile HexFile;
  // Size of the open file in bytes, measured when it was opened.
  std::int64_t HexFileSize = 0;
  // Characters delivered in lines since the file was opened.
  std::int64_t HexBytesRead = 0;
  // The line read last, with its line end; empty once the end of the file is reached.
  Text HexLine;
  // Fields cut from HexLine. RecType is empty when the line failed its check.
  Text RecType;
  Text RecCount;
  Text RecAddress;
  Text RecData;
  Text RecChecksum;

  // Opens HexFileName. On failure the file is not open and nothing else changes.
  bool OpenHexFile();
  // Reads `file`, an image file opened earlier and still held, from its
  // start, as if OpenHexFile had just opened it; `file` is left closed. Fails
  // like OpenHexFile while a file is open here, or when the file cannot be
  // wound back (HexFile.Failure() says why).
  bool TakeOverHexFile(ImageFile& file);

  // Reads the next line, up to and including its LF, into HexLine and adds its
  // length to HexBytesRead. A last line without a line end is delivered as it
  // is; at the end of the file HexLine is empty and HexBytesRead unchanged.
  // Reads are buffered, but the lines are exactly those of a byte-at-a-time read.
  // A line longer than kLongestRecordLine is not read to its end: HexLine
  // holds its first kLongestRecordLine characters, LineTooLong() is true, and
  // no further lines are delivered.
  void ReadHexLine();

  // Cuts HexLine into the record fields (type at 1, count at 3, address at 5
  // for 8, data from 13 up to the checksum, checksum 3 from the end, CR LF
  // last) and checks the checksum over every digit pair between the type and
  // the checksum. Empties RecType when the line fails: a checksum that does
  // not match, a count byte that is not the number of bytes after it, a line
  // too short to carry a checksum or longer than any record, one not made
  // of upper-case hex digits, or one that does not end in CR LF (the fields
  // are cut from the line's end, so no other line end gives the record's
  // bytes, even where the shifted fields happen to pass the check).
  void ParseHexLine();
  LineFault LastFault() const { return fault_; }

  // Closes the image file; does nothing when none is open, so that every route
  // that ends a phase may call it and the file is still closed exactly once.
  void CloseHexFile();

  // True when the last ReadHexLine stopped on a failed read rather than the
  // end of the file. A failed read delivers no further lines.
  bool ReadFailed() const { return readFailed_; }
  // True once reading stopped on a line longer than any record (see
  // ReadHexLine); the lines after it are never delivered.
  bool LineTooLong() const { return lineTooLong_; }
  // The number of the line read last, counted from 1 (0 before the first).
  long long LineNumber() const { return lineNumber_; }

 private:
  void StartReading();
  bool FillBuffer();
  void Refuse(LineFault fault);

  std::array<char, 65536> buffer_{};
  std::size_t bufferPos_ = 0;
  std::size_t bufferEnd_ = 0;
  bool readFailed_ = false;
  bool lineTooLong_ = false;
  long long lineNumber_ = 0;
  LineFault fault_ = LineFault::None;
};

}  // namespace kv::image
