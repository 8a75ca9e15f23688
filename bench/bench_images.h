#pragma once
// The image files the benchmark upgrades with, made afresh for every run of
// the benchmark: an application of 512 KiB and chemistry data of 128 KiB in
// four blocks, both in S3 records of 32 data bytes written by objcopy from
// pseudo-random bytes. They live in a temporary directory that goes with the
// object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::bench {

constexpr std::size_t kApplicationBytes = 512 * 1024;
constexpr std::size_t kChemistryBytes = 128 * 1024;

// One image as the line carries it: every S3 record as its frame, every S7
// record as the one-byte end marker, in file order.
struct ImageFrames {
  std::vector<std::vector<std::uint8_t>> frames;
  std::size_t dataBytes = 0;

  std::size_t Markers() const;
  // Bytes of every frame and marker.
  std::size_t LineBytes() const;
};

// The frames of an S-record file as above; throws std::runtime_error when it
// cannot be read or holds a damaged record.
ImageFrames ReadImageFrames(const std::string& path);

class BenchImages {
 public:
  // Makes the directory and both files; throws std::runtime_error when
  // objcopy is missing or fails.
  BenchImages();
  ~BenchImages();  // removes the directory
  BenchImages(const BenchImages&) = delete;
  BenchImages& operator=(const BenchImages&) = delete;

  // Holds Appflash.hex and Programs.hex.
  const std::string& Directory() const { return directory_; }
  const ImageFrames& Application() const { return application_; }
  const ImageFrames& Chemistry() const { return chemistry_; }

 private:
  std::string directory_;
  ImageFrames application_;
  ImageFrames chemistry_;
};

}  // namespace kv::bench
