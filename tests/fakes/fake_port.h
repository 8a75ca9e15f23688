#pragma once
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "instrument_port.h"

namespace kv::fakes {

// Records every byte the engine queues and holds the bytes "received" until
// the engine takes them, as the real port does.
class FakePort : public upgrade::InstrumentPort {
 public:
  std::string sent;                  // every byte queued, in order
  std::deque<std::uint8_t> waiting;  // received, not yet taken
  int flushes = 0;
  // When >= 0, the PutChar call with this index (0-based) throws, as a port
  // whose transmit buffer is full would.
  long failPutCharAt = -1;
  long putChars = 0;

  void PutString(const Text& text) override { sent += text; }
  void PutChar(std::uint8_t byte) override {
    if (putChars++ == failPutCharAt) throw std::runtime_error("Output buffer too small for block");
    sent += static_cast<char>(byte);
  }
  std::uint8_t GetChar() override {
    if (waiting.empty()) throw std::runtime_error("Buffer is empty");
    const std::uint8_t byte = waiting.front();
    waiting.pop_front();
    return byte;
  }
  void FlushOutBuffer() override { ++flushes; }
  void FlushInBuffer() override { waiting.clear(); }

  void Arrive(std::string_view bytes) { waiting.insert(waiting.end(), bytes.begin(), bytes.end()); }

  std::string TakeSent() {
    std::string all;
    all.swap(sent);
    return all;
  }
};

}  // namespace kv::fakes
