/*
 * Splits a buffered file into lines and cuts each into checked record fields. OpenHexFile or
 * TakeOverHexFile comes first and resets the counters; then ReadHexLine and ParseHexLine
 * alternate, since the parser works on whatever HexLine holds.
 */
#include "hex_reader.h"

#include <algorithm>
#include <cstring>

#include "hex_digits.h"

namespace kv::image {

bool HexReader::OpenHexFile() {
  if (!HexFile.Open(HexFileName)) return false;
  StartReading();
  return true;
}

bool HexReader::TakeOverHexFile(ImageFile& file) {
  if (!HexFile.TakeOver(file)) return false;
  // HexFile already holds the file here, so a failed rewind has to close it again.
  if (!HexFile.Rewind()) {
    HexFile.Close();
    return false;
  }
  StartReading();
  return true;
}

void HexReader::StartReading() {
  HexFileSize = HexFile.Size();
  HexBytesRead = 0;
  bufferPos_ = bufferEnd_ = 0;
  readFailed_ = false;
  lineTooLong_ = false;
  lineNumber_ = 0;
}

void HexReader::CloseHexFile() {
  HexFile.Close();
  bufferPos_ = bufferEnd_ = 0;
}

bool HexReader::FillBuffer() {
  if (!HexFile.IsOpen() || readFailed_) return false;
  const long got = HexFile.Read(buffer_.data(), buffer_.size());
  if (got < 0) readFailed_ = true;
  if (got <= 0) return false;
  bufferPos_ = 0;
  bufferEnd_ = static_cast<std::size_t>(got);
  return true;
}

void HexReader::ReadHexLine() {
  HexLine.clear();
  for (;;) {
    if (lineTooLong_) break;  // nothing after a line too long is read
    // Refilling before the length check lets a line of exactly 517 characters at the end of the
    // file pass as complete.
    if (bufferPos_ == bufferEnd_ && !FillBuffer()) break;
    const char* start = buffer_.data() + bufferPos_;
    const std::size_t available = bufferEnd_ - bufferPos_;
    if (HexLine.size() == kLongestRecordLine) {
      // One character more, line end or not, and the line is too long.
      lineTooLong_ = true;
      break;
    }
    const std::size_t room = std::min(available, kLongestRecordLine - HexLine.size());
    const void* lf = std::memchr(start, '\n', room);
    const std::size_t take =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : room;
    HexLine.append(start, take);
    bufferPos_ += take;
    if (lf) break;
  }
  HexBytesRead += static_cast<std::int64_t>(HexLine.size());
  if (!HexLine.empty()) ++lineNumber_;
}

void HexReader::ParseHexLine() {
  const auto length = static_cast<long long>(HexLine.size());
  RecType = CutText(HexLine, 1, 2);
  RecCount = CutText(HexLine, 3, 2);
  RecAddress = CutText(HexLine, 5, 8);
  // The 16 are the 12 characters before the data, the checksum's two and CR LF: a line of 46
  // characters carries 30 of data.
  RecData = CutText(HexLine, 13, length - 16);
  RecChecksum = CutText(HexLine, length - 3, 2);
  // Tested first, because a line cut off at the limit has no LF and would otherwise be reported as
  // NoLineEnd.
  if (lineTooLong_) {
    Refuse(LineFault::TooLong);
    return;
  }
  if (length > 0 && HexLine.back() != '\n') {
    Refuse(LineFault::NoLineEnd);
    return;
  }
  if (length > 1 && HexLine[HexLine.size() - 2] != '\r') {
    Refuse(LineFault::LfWithoutCr);
    return;
  }

  // Every digit pair between the type and the checksum: count, address, data;
  // a lone digit before the checksum is left out. The count byte counts the
  // bytes after it: all these pairs but itself, and the checksum.
  const std::string_view digits = CutText(HexLine, 3, length - 6);
  std::int64_t sum = 0;
  if (!ForEachHexPair(digits, [&sum](std::size_t, int value) { sum += value; })) {
    Refuse(LineFault::NotHexDigits);
    return;
  }
  // For S9030000FC with CR LF, the pairs 03, 00 and 00 sum to 3, the checksum must be 255 - 3 =
  // 252 (FC), and three pairs match the count.
  const auto pairs = static_cast<std::int64_t>(digits.size() / 2);
  const auto checksum = HexToByte(RecChecksum);
  if (!checksum) {
    // Type, count, checksum and CR LF take 8 characters, so a shorter line has no room for a
    // checksum of its own.
    Refuse(length < 8 ? LineFault::TooShort : LineFault::NotHexDigits);
  } else if (*checksum != 255 - static_cast<int>(sum % 256)) {
    Refuse(LineFault::ChecksumMismatch);
  } else if (HexToByte(RecCount).value_or(-1) != pairs) {
    Refuse(LineFault::CountMismatch);
  } else {
    fault_ = LineFault::None;
  }
}

void HexReader::Refuse(LineFault fault) {
  // The other fields keep what was cut; the empty RecType alone marks the line as refused.
  RecType.clear();
  fault_ = fault;
}

}  // namespace kv::image
