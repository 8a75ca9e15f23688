#pragma once
// The sample image files the build makes with a real S-record tool (see
// scripts/make-sample-images.sh), and the data they were made from.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kv::testing {

struct SampleBlock {
  const char* file;
  std::uint32_t address;
};

inline const std::string kSampleImageDir = KV_SAMPLE_IMAGES_DIR;
inline constexpr SampleBlock kSampleApplication = {"app.bin", 0x00010000};
inline constexpr SampleBlock kSampleChemistry[] = {
    {"data-0.bin", 0x00200000}, {"data-1.bin", 0x00201000}, {"data-2.bin", 0x00280000}};

inline std::vector<std::uint8_t> SampleData(const char* file) {
  std::ifstream in(kSampleImageDir + "/" + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kv::testing
