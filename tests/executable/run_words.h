#pragma once
// Small helpers the command-line tests share: the words of a run, what its
// output holds, the files it leaves.
#include <stdlib.h>
#include <unistd.h>

#include <QStringList>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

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

// A directory of the test's own, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kv7143-scratch-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The "sent" lines of a trace after the line holding `marker`; -1 when no
// line holds it.
inline int SentAfter(const std::string& trace, const std::string& marker) {
  const auto at = trace.find(marker);
  if (at == std::string::npos) return -1;
  std::istringstream rest(trace.substr(at));
  int sent = 0;
  for (std::string line; std::getline(rest, line);) {
    std::istringstream fields(line);
    std::string seconds, what;
    fields >> seconds >> what;
    if (what == "sent") ++sent;
  }
  return sent;
}

// A path in the temporary directory that no other test uses.
inline std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          (name + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
      .string();
}

}  // namespace kv::testing
