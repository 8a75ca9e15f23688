// A loader memory as runs of consecutive addresses: writes that extend, join, overlap and wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvsim/memory_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One call of MemoryImage::Write with the result it must return. Only bytes on addresses that
// earlier calls wrote count as overwritten: 4 bytes at 0x1E after 4 at 0x20 meet 0x20 and 0x21
// again, so 2.
struct Write {
  std::uint32_t address;
  Bytes bytes;
  std::size_t overwritten;  // bytes on addresses written before
};

// The writes of a case go to one memory in order, so each expected count depends on the writes
// before it.
struct Case {
  std::string name;
  std::vector<Write> writes;
  kvsim::MemoryImage::Runs runs;
  std::uint32_t unwritten = 0xFFFFFF00;  // an address no write reached
};

const Case kCases[] = {
    {"records in address order make one run",
     {{0x100, {0x11, 0x22}, 0}, {0x102, {0x33}, 0}},
     {{0x100, {0x11, 0x22, 0x33}}}},
    {"a write between two runs joins them",
     {{0x10, {0xAA}, 0}, {0x13, {0xDD}, 0}, {0x11, {0xBB, 0xCC}, 0}},
     {{0x10, {0xAA, 0xBB, 0xCC, 0xDD}}}},
    {"an overlap counts the bytes written again",
     {{0x20, {1, 2, 3, 4}, 0}, {0x1E, {9, 9, 9, 9}, 2}},
     {{0x1E, {9, 9, 9, 9, 3, 4}}}},
    {"a write over several runs and their gaps",
     {{0, {1}, 0}, {2, {2}, 0}, {4, {3}, 0}, {0, {7, 7, 7, 7, 7, 7}, 3}},
     {{0, {7, 7, 7, 7, 7, 7}}}},
    {"runs apart stay apart", {{0x40, {1}, 0}, {0x42, {2}, 0}}, {{0x40, {1}}, {0x42, {2}}}},
    {"a write past the top address wraps to zero",
     {{0xFFFFFFFE, {1, 2, 3}, 0}},
     {{0, {3}}, {0xFFFFFFFE, {1, 2}}}},
};

TEST(MemoryImage, WritesMakeTheRunsOfWrittenAddresses) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    kvsim::MemoryImage memory;
    std::size_t written = 0;
    for (const Write& write : c.writes) {
      EXPECT_EQ(memory.Write(write.address, write.bytes), write.overwritten);
      // Only addresses new to the memory add to its size: the six-byte write over three single
      // bytes adds 6 - 3 = 3, for 6 in all.
      written += write.bytes.size() - write.overwritten;
    }
    EXPECT_EQ(memory.WrittenRuns(), c.runs);
    EXPECT_EQ(memory.Size(), written);
    for (const auto& [first, bytes] : c.runs) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(memory.At(first + static_cast<std::uint32_t>(i)), bytes[i]);
      }
    }
    // The default address is clear of every case, even the wrapping one, which reaches only
    // 0xFFFFFFFE, 0xFFFFFFFF and 0.
    EXPECT_EQ(memory.At(c.unwritten), std::nullopt);
  }
}

}  // namespace
