/*
 * Turns existing S-record files into the byte frames sent on the line. A directory is read as two
 * files, application and chemistry, each line by line; S3 and S7 lines yield frames and other
 * records, such as S0 headers, are skipped.
 */
#include "image_frames.h"

#include <fstream>
#include <stdexcept>

#include "dialogue_steps.h"

namespace kv::bench {
namespace {

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  throw std::runtime_error(std::string("not an upper-case hex digit: ") + digit);
}

// The frame of an S3 line: its count, address, data and checksum as bytes.
std::vector<std::uint8_t> FrameOf(const std::string& line) {
  // The file is read in binary mode, so the CR is still there and marks the end of the digits.
  const std::size_t end = line.find('\r');
  if (end == std::string::npos || end % 2 != 0) throw std::runtime_error("bad record " + line);
  std::vector<std::uint8_t> frame;
  // Starts past the "S3" and joins two digits per byte: "25" gives 2 * 16 + 5 = 37, the count of a
  // record with 32 data bytes.
  for (std::size_t i = 2; i < end; i += 2) {
    frame.push_back(static_cast<std::uint8_t>(HexValue(line[i]) * 16 + HexValue(line[i + 1])));
  }
  return frame;
}

}  // namespace

ImageFrames ReadImageFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  ImageFrames image;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("S3")) {
      image.frames.push_back(FrameOf(line));
      // Count, address and checksum take 1 + 4 + 1 bytes of the frame.
      image.dataBytes += image.frames.back().size() - 6;
    } else if (line.starts_with("S7")) {
      image.frames.push_back({0x00});
    }
  }
  return image;
}

BenchImages ReadBenchImages(const std::string& directory) {
  return {directory, ReadImageFrames(directory + "/" + upgrade::kApplicationImage.fileName),
          ReadImageFrames(directory + "/" + upgrade::kChemistryImage.fileName)};
}

std::size_t ImageFrames::LineBytes() const {
  std::size_t total = 0;
  for (const auto& frame : frames) total += frame.size();
  return total;
}

}  // namespace kv::bench
