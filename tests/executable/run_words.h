#pragma once
// Small helpers the command-line tests share: the words of a run, what its
// output holds, the files it leaves.
#include <unistd.h>

#include <QStringList>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kv::testing {

// --run on port 1 with the images in `images`, and more words after.
inline QStringList RunArguments(const std::string& images, QStringList more = {}) {
  return QStringList{"--run", "--port", "1", "--images", QString::fromStdString(images)} + more;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A path in the temporary directory that no other test uses.
inline std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          (name + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
      .string();
}

}  // namespace kv::testing
