#pragma once
// The sender's end of the line as a plain C++ loop would hold it: the
// pseudo-terminal slave opened raw, blocking writes, reads that give up after
// five seconds of silence. No Qt.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv::bench {

class BlockingLine {
 public:
  // Throws std::system_error when the device cannot be opened or set raw.
  explicit BlockingLine(const std::string& path);
  ~BlockingLine();
  BlockingLine(const BlockingLine&) = delete;
  BlockingLine& operator=(const BlockingLine&) = delete;

  void Send(const void* data, std::size_t size);
  void Send(std::string_view text) { Send(text.data(), text.size()); }

  // The next line, LF included. Throws std::runtime_error after five
  // seconds without a byte.
  std::string ReadLine();

  std::string Exchange(std::string_view command) {
    Send(command);
    return ReadLine();
  }

 private:
  int fd_;
  std::string pending_;
};

}  // namespace kv::bench
