#pragma once
// Whether the simulated instrument's memory holds the sample images, byte
// for byte and nothing else.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kvsim/instrument.h"
#include "sample_images.h"

namespace kv::testing {

inline void ExpectMemoryHolds(const kvsim::MemoryImage& memory,
                              std::initializer_list<SampleBlock> blocks) {
  std::size_t total = 0;
  for (const auto& block : blocks) {
    const auto data = SampleData(block.file);
    ASSERT_FALSE(data.empty()) << block.file;
    total += data.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
      const auto at = memory.At(block.address + static_cast<std::uint32_t>(i));
      ASSERT_TRUE(at == data[i]) << block.file << " differs at offset " << i;
    }
  }
  EXPECT_EQ(memory.Size(), total);
}

// Both memories hold what the sample images were made from.
inline void ExpectSampleImagesStored(const kvsim::Instrument& sim) {
  ExpectMemoryHolds(sim.Memory(kvsim::Phase::kApplication), {kSampleApplication});
  ExpectMemoryHolds(sim.Memory(kvsim::Phase::kData),
                    {kSampleChemistry[0], kSampleChemistry[1], kSampleChemistry[2]});
}

}  // namespace kv::testing
