#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kvsim {

// What a loader memory holds after programming: only the bytes written since the last erase.
class MemoryImage {
 public:
  static constexpr std::uint8_t kErasedByte = 0xFF;

  // Addresses past 0xFFFFFFFF wrap to 0. Returns how many of the bytes fell on addresses that
  // were already written since the last Clear (flash written twice without an erase).
  std::size_t Write(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void Clear() { bytes_.clear(); }

  bool Empty() const { return bytes_.empty(); }
  std::size_t Size() const { return bytes_.size(); }
  std::uint32_t LowestAddress() const;   // 0 when empty
  std::uint32_t HighestAddress() const;  // 0 when empty
  const std::map<std::uint32_t, std::uint8_t>& Bytes() const { return bytes_; }

  // Lowest to highest written address with unwritten gaps as kErasedByte, so that it compares
  // equal to the binary the image was made from. Empty when nothing was written; throws
  // std::length_error for a span above 256 MiB.
  std::vector<std::uint8_t> Contiguous() const;
  // Writes Contiguous() to a file; throws std::runtime_error when the file cannot be written.
  void WriteBinary(const std::string& path) const;

 private:
  std::map<std::uint32_t, std::uint8_t> bytes_;
};

}  // namespace kvsim
