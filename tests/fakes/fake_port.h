#pragma once
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "instrument_port.h"

namespace kv::fakes {

// Records the bytes the engine sends and holds the bytes "received" until the
// engine takes them, as the real port does. Like the real port, it writes
// what an event queued when the event's handler returns (or a box opens):
// until then a flush drops it.
class FakePort : public upgrade::InstrumentPort {
 public:
  // What a refused PutChar throws, and a GetChar with nothing waiting: the
  // real port's words.
  static constexpr char kRefusal[] = "Output buffer too small for block";
  static constexpr char kEmpty[] = "Buffer is empty";

  std::string sent;                  // every byte written to the line, in order
  std::string queued;                // queued, not yet written
  std::deque<std::uint8_t> waiting;  // received, not yet taken
  int flushes = 0;
  std::string lineDiagnosis;  // what LineDiagnosis says
  // When >= 0, the PutChar call with this index (0-based) throws, as a port
  // whose transmit buffer is full would.
  long failPutCharAt = -1;
  long putChars = 0;

  void PutString(const Text& text) override { queued += text; }
  void PutChar(std::uint8_t byte) override {
    if (putChars++ == failPutCharAt) throw std::runtime_error(kRefusal);
    queued += static_cast<char>(byte);
  }
  std::uint8_t GetChar() override {
    if (waiting.empty()) throw std::runtime_error(kEmpty);
    const std::uint8_t byte = waiting.front();
    waiting.pop_front();
    return byte;
  }
  void FlushOutBuffer() override {
    ++flushes;
    queued.clear();
  }
  void FlushInBuffer() override { waiting.clear(); }
  Text LineDiagnosis() const override { return lineDiagnosis; }

  void Arrive(std::string_view bytes) { waiting.insert(waiting.end(), bytes.begin(), bytes.end()); }

  // The line takes what is queued.
  virtual void Drain() {
    sent += queued;
    queued.clear();
  }

  std::string TakeSent() {
    Drain();
    std::string all;
    all.swap(sent);
    return all;
  }
};

}  // namespace kv::fakes
