/*
 * Stores bytes of a 32-bit address space as sorted runs that neither overlap nor touch, because
 * WriteRun joins a write with the runs it meets. Write first splits data that passes the top of
 * the space, and At looks an address up in the runs. Contiguous flattens them into one block with
 * gaps set to kErasedByte, and WriteBinary puts that block in a file.
 */
#include "kvsim/memory_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kvsim {

namespace {

constexpr std::uint64_t kMaxContiguousSize = 256ull << 20;
constexpr std::uint64_t kAddressSpace = 1ull << 32;

// One past the run's last byte, in 64 bits because a run ending at 0xFFFFFFFF gives 2^32.
std::uint64_t EndOf(const MemoryImage::Runs::value_type& run) {
  return std::uint64_t{run.first} + run.second.size();
}

// Bytes of [first, end) that [otherFirst, otherEnd) covers too.
std::uint64_t Overlap(std::uint64_t first, std::uint64_t end, std::uint64_t otherFirst,
                      std::uint64_t otherEnd) {
  const std::uint64_t from = std::max(first, otherFirst);
  const std::uint64_t to = std::min(end, otherEnd);
  return to > from ? to - from : 0;
}

}  // namespace

// Data running past the top address wraps to 0: 4 bytes at 0xFFFFFFFE have room for 2, so the
// other 2 go to addresses 0 and 1.
std::size_t MemoryImage::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  const std::uint64_t room = kAddressSpace - address;
  if (bytes.size() <= room) return WriteRun(address, bytes);
  return WriteRun(address, bytes.first(room)) + WriteRun(0, bytes.subspan(room));
}

std::size_t MemoryImage::WriteRun(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0;
  const std::uint64_t end = std::uint64_t{address} + bytes.size();
  // The run the write extends: the last one starting at or below the address, if it reaches the
  // address; else a new one.
  auto base = runs_.upper_bound(address);
  // Equality counts as reaching: a run of 4 bytes at 0x10 ends at 0x14, so a write at 0x14 extends
  // it.
  if (base != runs_.begin() && EndOf(*std::prev(base)) >= address) {
    --base;
  } else {
    base = runs_.emplace_hint(base, address, std::vector<std::uint8_t>{});
  }
  const std::uint64_t start = base->first;
  std::vector<std::uint8_t>& data = base->second;
  // Counted before the resizes below, which move the end of the base run.
  std::uint64_t overwritten = Overlap(start, EndOf(*base), address, end);
  // Runs the write reaches or touches join the base run; the gaps between them lie inside the
  // write, which fills them below.
  for (auto next = std::next(base); next != runs_.end() && next->first <= end;
       next = runs_.erase(next)) {
    overwritten += Overlap(next->first, EndOf(*next), address, end);
    // The whole run is copied, so its bytes beyond the write survive; those inside it are replaced
    // by the final copy.
    data.resize(std::max<std::uint64_t>(data.size(), EndOf(*next) - start), kErasedByte);
    std::ranges::copy(next->second,
                      data.begin() + static_cast<std::ptrdiff_t>(next->first - start));
  }
  data.resize(std::max<std::uint64_t>(data.size(), end - start), kErasedByte);
  std::ranges::copy(bytes, data.begin() + static_cast<std::ptrdiff_t>(address - start));
  // Counts each address once: 4 bytes at 0x12 over a run covering 0x10 to 0x13 overwrite 2 and add
  // 2.
  size_ += bytes.size() - overwritten;
  return overwritten;
}

std::uint32_t MemoryImage::LowestAddress() const {
  return runs_.empty() ? 0 : runs_.begin()->first;
}

std::uint32_t MemoryImage::HighestAddress() const {
  return runs_.empty() ? 0 : static_cast<std::uint32_t>(EndOf(*runs_.rbegin()) - 1);
}

std::optional<std::uint8_t> MemoryImage::At(std::uint32_t address) const {
  auto run = runs_.upper_bound(address);
  if (run == runs_.begin()) return std::nullopt;
  --run;
  const std::uint64_t offset = address - run->first;
  if (offset >= run->second.size()) return std::nullopt;
  return run->second[offset];
}

std::vector<std::uint8_t> MemoryImage::Contiguous() const {
  if (runs_.empty()) return {};
  // Computed in 64 bits, since a full span of 2^32 would become 0 in 32.
  const std::uint64_t span = std::uint64_t{HighestAddress()} - LowestAddress() + 1;
  if (span > kMaxContiguousSize) {
    throw std::length_error("memory image spans more than 256 MiB");
  }
  std::vector<std::uint8_t> out(span, kErasedByte);
  for (const auto& [first, bytes] : runs_) {
    std::ranges::copy(bytes, out.begin() + static_cast<std::ptrdiff_t>(first - LowestAddress()));
  }
  return out;
}

void MemoryImage::WriteBinary(const std::string& path) const {
  const std::vector<std::uint8_t> data = Contiguous();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A failed open or write leaves the stream in a failed state, so this one check after flushing
  // covers them all.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace kvsim
