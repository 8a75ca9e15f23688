#pragma once
// SHA-256, for the digest of the bytes a run sends: a trace names them by it,
// whatever became of the file afterwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::image {

class Sha256 {
 public:
  Sha256();
  void Add(const void* data, std::size_t size);
  // The digest of everything added, in lower-case hex; the object is spent.
  std::string HexDigest();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

}  // namespace kv::image
