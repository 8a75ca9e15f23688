#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvsim {

// What a loader memory holds after programming: only the bytes written since the last erase, kept
// as runs of consecutive addresses, so that a record in address order costs one append.
class MemoryImage {
 public:
  static constexpr std::uint8_t kErasedByte = 0xFF;
  // Each run's first address and its bytes; runs neither overlap nor touch.
  using Runs = std::map<std::uint32_t, std::vector<std::uint8_t>>;

  // Addresses past 0xFFFFFFFF wrap to 0. Returns how many of the bytes fell on addresses that
  // were already written since the last Clear (flash written twice without an erase).
  std::size_t Write(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void Clear() {
    runs_.clear();
    size_ = 0;
  }

  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }  // bytes written
  std::uint32_t LowestAddress() const;        // 0 when empty
  std::uint32_t HighestAddress() const;       // 0 when empty
  // The byte written at `address`, if one was.
  std::optional<std::uint8_t> At(std::uint32_t address) const;
  // Lowest address first.
  const Runs& WrittenRuns() const { return runs_; }

  // Lowest to highest written address with unwritten gaps as kErasedByte, so that it compares
  // equal to the binary the image was made from. Empty when nothing was written; throws
  // std::length_error for a span above 256 MiB.
  std::vector<std::uint8_t> Contiguous() const;
  // Writes Contiguous() to a file; throws std::runtime_error when the file cannot be written.
  void WriteBinary(const std::string& path) const;

 private:
  // A write that does not wrap.
  std::size_t WriteRun(std::uint32_t address, std::span<const std::uint8_t> bytes);

  Runs runs_;
  std::size_t size_ = 0;
};

}  // namespace kvsim
