#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "text.h"

namespace kv::upgrade {

// The serial port as the engine uses it. Every operation throws (an exception
// derived from std::exception, carrying the port's message) while the port is
// closed; sending also throws when the transmit buffer has no room.
class InstrumentPort {
 public:
  virtual ~InstrumentPort() = default;
  // Queues every byte of the text, in order, and returns without waiting for
  // the line. Queues nothing when it throws.
  virtual void PutString(const Text& text) = 0;
  virtual void PutChar(std::uint8_t byte) = 0;
  // Queues `bytes` as PutChar would, one after the other: when one is
  // refused, those before it stay queued. A port may take them at once.
  virtual void PutBytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) PutChar(byte);
  }
  // Takes the oldest received byte that is waiting.
  virtual std::uint8_t GetChar() = 0;
  // Takes waiting bytes into `into` as GetChar would, one after the other,
  // and returns how many: fewer than asked only when GetChar refused the
  // next. Throws what GetChar throws when it takes none. A port may take them
  // at once.
  virtual std::size_t GetBytes(std::span<std::uint8_t> into) {
    std::size_t taken = 0;
    try {
      for (; taken < into.size(); ++taken) into[taken] = GetChar();
    } catch (...) {
      if (taken == 0) throw;
    }
    return taken;
  }
  // Drop whatever is queued for sending / received and not yet taken.
  virtual void FlushOutBuffer() = 0;
  virtual void FlushInBuffer() = 0;
  // What the port can tell of why the instrument did not answer (its device
  // gone, output held back by the line), for the no-connection message; empty
  // when it knows of nothing. Never throws.
  virtual Text LineDiagnosis() const = 0;
};

}  // namespace kv::upgrade
