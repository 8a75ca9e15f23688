#pragma once

#include <cstdint>
#include <span>

namespace kvsim {

// A record frame as the loader reads it: count, 4 address bytes most significant first, data,
// and a checksum that makes count, address, data and checksum add up to 0xFF (mod 256).
struct RecordFrame {
  bool tooShort = false;  // count below 5: no room for an address and a checksum
  bool checksumOk = false;
  std::uint32_t address = 0;
  std::span<const std::uint8_t> data;
  std::uint8_t checksum = 0;
  std::uint8_t expectedChecksum = 0;

  // `frame` is the whole frame, count byte first, count + 1 bytes long; the result refers to it.
  static RecordFrame Decode(std::span<const std::uint8_t> frame) {
    RecordFrame decoded;
    if (frame.size() < 6) {
      decoded.tooShort = true;
      return decoded;
    }
    unsigned sum = 0;
    for (std::uint8_t byte : frame.first(frame.size() - 1)) sum += byte;
    decoded.address = (std::uint32_t{frame[1]} << 24) | (std::uint32_t{frame[2]} << 16) |
                      (std::uint32_t{frame[3]} << 8) | frame[4];
    decoded.data = frame.subspan(5, frame.size() - 6);
    decoded.checksum = frame.back();
    decoded.expectedChecksum = static_cast<std::uint8_t>(0xFF - (sum & 0xFF));
    decoded.checksumOk = decoded.checksum == decoded.expectedChecksum;
    return decoded;
  }
};

}  // namespace kvsim
