#pragma once
// Small image files for the tests, written into a private temporary directory.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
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

// Paths are UTF-8 text, as the utility takes them on every system.
inline std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A new directory of its own, made where no other test can have made it:
// tests run side by side, and the image files they hold are locked while read.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("kv7143-" + std::to_string(seed()) + "-" + std::to_string(seed()));
      if (std::filesystem::create_directory(candidate)) {
        const std::u8string utf8 = candidate.u8string();
        path_.assign(utf8.begin(), utf8.end());
        return;
      }
    }
    throw std::runtime_error("no new temporary directory");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Utf8Path(path_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` inside, with the system's own separator: as the
  // utility joins its image paths.
  std::string File(const std::string& name) const { return path_ + kSeparator + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string file = File(name);
    std::ofstream(Utf8Path(file), std::ios::binary) << content;
    return file;
  }

  static constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

 private:
  std::string path_;
};

// `text` with its "$/" standing for `directory` and the system's separator.
inline std::string InDirectory(std::string text, const std::string& directory) {
  if (const auto at = text.find("$/"); at != std::string::npos) {
    text.replace(at, 2, directory + TempDir::kSeparator);
  }
  return text;
}

}  // namespace kv::testing
