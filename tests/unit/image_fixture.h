#pragma once
// Small image files for the tests, written into a private temporary directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kv::testing {

// One S-record line with its checksum and CR LF: type, 8-digit address, data.
inline std::string SRecord(const std::string& type, std::uint32_t address,
                           const std::vector<std::uint8_t>& data) {
  const int count = 4 + static_cast<int>(data.size()) + 1;
  unsigned sum = static_cast<unsigned>(count);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X%08X", count, address);
  std::string line = type + buffer;
  for (int shift = 24; shift >= 0; shift -= 8) sum += (address >> shift) & 0xFF;
  for (const auto byte : data) {
    std::snprintf(buffer, sizeof buffer, "%02X", byte);
    line += buffer;
    sum += byte;
  }
  std::snprintf(buffer, sizeof buffer, "%02X\r\n", 0xFF - (sum & 0xFF));
  return line + buffer;
}

inline const std::string kHeader = "S00600004844521B\r\n";
inline const std::string kEnd = "S70500000000FA\r\n";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv7143-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::string path_;
};

}  // namespace kv::testing
