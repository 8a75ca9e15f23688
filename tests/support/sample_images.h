#pragma once
// The sample image files the build makes with a real S-record tool (see
// tools/make-sample-images.sh), and the data they were made from.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialogue_steps.h"

namespace kv::testing {

struct SampleBlock {
  const char* file;
  std::uint32_t address;
};

inline const std::string kSampleImageDir = KV_SAMPLE_IMAGES_DIR;
inline constexpr SampleBlock kSampleApplication = {"app.bin", 0x00010000};
inline constexpr SampleBlock kSampleChemistry[] = {
    {"data-0.bin", 0x00200000}, {"data-1.bin", 0x00201000}, {"data-2.bin", 0x00280000}};

// A private copy of the sample image files. The phases lock the file they
// read, so tests that run side by side must not share one directory.
class SampleImageCopy {
 public:
  SampleImageCopy() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kv7143-images-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    for (const upgrade::ImageProgramming* image : upgrade::kImageSteps) {
      std::filesystem::copy_file(std::filesystem::path(kSampleImageDir) / image->fileName,
                                 std::filesystem::path(path_) / image->fileName);
    }
  }
  ~SampleImageCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SampleImageCopy(const SampleImageCopy&) = delete;
  SampleImageCopy& operator=(const SampleImageCopy&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline std::vector<std::uint8_t> SampleData(const char* file) {
  std::ifstream in(kSampleImageDir + "/" + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kv::testing
