#include "kvsim/memory_image.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kvsim {

namespace {
constexpr std::uint64_t kMaxContiguousSize = 256ull << 20;
}

std::size_t MemoryImage::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  std::size_t overwritten = 0;
  // `hint` is the first byte above the address being written. Frames come in address order, so
  // it is usually the end, which stays the end without a walk up the tree.
  auto hint = bytes_.lower_bound(address);
  for (std::uint8_t byte : bytes) {
    const std::size_t sizeBefore = bytes_.size();
    const auto written = bytes_.insert_or_assign(hint, address++, byte);
    if (bytes_.size() == sizeBefore) ++overwritten;
    if (written == hint) ++hint;
  }
  return overwritten;
}

std::uint32_t MemoryImage::LowestAddress() const {
  return bytes_.empty() ? 0 : bytes_.begin()->first;
}

std::uint32_t MemoryImage::HighestAddress() const {
  return bytes_.empty() ? 0 : bytes_.rbegin()->first;
}

std::vector<std::uint8_t> MemoryImage::Contiguous() const {
  if (bytes_.empty()) return {};
  const std::uint64_t span = std::uint64_t{HighestAddress()} - LowestAddress() + 1;
  if (span > kMaxContiguousSize) {
    throw std::length_error("memory image spans more than 256 MiB");
  }
  std::vector<std::uint8_t> out(span, kErasedByte);
  for (const auto& [address, byte] : bytes_) out[address - LowestAddress()] = byte;
  return out;
}

void MemoryImage::WriteBinary(const std::string& path) const {
  const std::vector<std::uint8_t> data = Contiguous();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace kvsim
