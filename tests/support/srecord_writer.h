#pragma once
// Image files written by the test itself, for data the test makes at run time
// (a replacement image, a very large one): an S0 header, S3 records of up to
// 32 data bytes with their checksums, S7 at the end, upper-case digits and
// CR LF, the layout the sample images have.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::testing {

// Data the instrument should end up holding at `address`.
struct DataBlock {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};

// `size` bytes that are the same on every machine for the same `stream`.
inline std::vector<std::uint8_t> MadeUpBytes(std::size_t size, std::uint32_t stream) {
  std::minstd_rand generator(stream);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator() >> 7);
  return bytes;
}

class SRecordWriter {
 public:
  // `dataPerRecord`: 1 to 250 (a count byte of 255 at most).
  explicit SRecordWriter(const std::string& path, std::size_t dataPerRecord = 32)
      : out_(path, std::ios::binary), dataPerRecord_(dataPerRecord) {
    if (!out_) throw std::runtime_error("cannot write " + path);
    const std::string name = "fault";
    Record('0', 0, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()), 2);
  }

  void Block(const DataBlock& block) {
    for (std::size_t offset = 0; offset < block.bytes.size(); offset += dataPerRecord_) {
      const std::size_t size = std::min(dataPerRecord_, block.bytes.size() - offset);
      Record('3', block.address + static_cast<std::uint32_t>(offset),
             std::span(block.bytes).subspan(offset, size), 4);
    }
  }

  void End() {
    Record('7', 0, {}, 4);
    out_.flush();
    if (!out_) throw std::runtime_error("writing an image file failed");
  }

 private:
  void Record(char type, std::uint32_t address, std::span<const std::uint8_t> data,
              int addressBytes) {
    std::string line = {'S', type};
    unsigned sum = 0;
    const auto put = [&](std::uint8_t byte) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0x0F];
      sum += byte;
    };
    put(static_cast<std::uint8_t>(addressBytes + data.size() + 1));
    for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8) {
      put(static_cast<std::uint8_t>(address >> shift));
    }
    for (const auto byte : data) put(byte);
    put(static_cast<std::uint8_t>(0xFF - (sum & 0xFF)));
    line += "\r\n";
    out_ << line;
  }

  std::ofstream out_;
  std::size_t dataPerRecord_;
};

// An image file of one or more blocks, each ended by an S7 record when
// `endEachBlock` is set (as the chemistry image has them), else one S7 at the end.
inline void WriteImage(const std::string& path, const std::vector<DataBlock>& blocks,
                       bool endEachBlock = false, std::size_t dataPerRecord = 32) {
  SRecordWriter writer(path, dataPerRecord);
  for (const auto& block : blocks) {
    writer.Block(block);
    if (endEachBlock) writer.End();
  }
  if (!endEachBlock) writer.End();
}

}  // namespace kv::testing
