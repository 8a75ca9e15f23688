#pragma once
// The image files a benchmark upgrades with, as the line carries them.
// bench/run.sh makes them once per run of the bench with
// tools/make-sample-images.sh: an application of 512 KiB and chemistry data
// of 128 KiB in four blocks, S3 records of 32 data bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::bench {

// One image: every S3 record as its frame, every S7 record as the one-byte
// end marker, in file order.
struct ImageFrames {
  std::vector<std::vector<std::uint8_t>> frames;
  std::size_t dataBytes = 0;

  // Bytes of every frame and marker.
  std::size_t LineBytes() const;
};

struct BenchImages {
  std::string directory;  // holds the image files
  ImageFrames application;
  ImageFrames chemistry;
};

// Throws std::runtime_error when a file cannot be read or holds a damaged
// record.
ImageFrames ReadImageFrames(const std::string& path);
BenchImages ReadBenchImages(const std::string& directory);

}  // namespace kv::bench
