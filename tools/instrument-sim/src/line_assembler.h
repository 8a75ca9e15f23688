#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kvsim {

// Command lines end with CR; an LF straight after that CR belongs to the same command.
class LineAssembler {
 public:
  // Call for every received byte, whatever the mode, before anything else looks at it: the LF of
  // "AP\r\n" arrives after the instrument has switched to frames and must not count as one.
  bool IsTrailingLf(std::uint8_t byte) {
    const bool trailing = afterCr_ && byte == '\n';
    afterCr_ = false;
    return trailing;
  }

  // Returns the line without its CR when `byte` is the CR that ends it.
  std::optional<std::string> Take(std::uint8_t byte) {
    if (byte != '\r') {
      line_ += static_cast<char>(byte);
      return std::nullopt;
    }
    afterCr_ = true;
    return std::exchange(line_, {});
  }

 private:
  std::string line_;
  bool afterCr_ = false;
};

}  // namespace kvsim
