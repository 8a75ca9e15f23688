/*
 * Lets the upgrade engine talk through a serial::ComPort: calls on the InstrumentPort interface go
 * straight to the component, and results come back unchanged, with no state or buffering in
 * between.
 */
#pragma once
// The engine's port, carried by the serial port component.
#include "com_port.h"
#include "instrument_port.h"

namespace kv::app {

class ComPortLink : public upgrade::InstrumentPort {
 public:
  explicit ComPortLink(serial::ComPort& port) : port_(port) {}
  void PutString(const Text& text) override { port_.PutString(text); }
  void PutChar(std::uint8_t byte) override { port_.PutChar(byte); }
  void PutBytes(std::span<const std::uint8_t> bytes) override { port_.PutBytes(bytes); }
  std::uint8_t GetChar() override { return port_.GetChar(); }
  std::size_t GetBytes(std::span<std::uint8_t> into) override { return port_.GetBytes(into); }
  void FlushOutBuffer() override { port_.FlushOutBuffer(); }
  void FlushInBuffer() override { port_.FlushInBuffer(); }
  Text LineDiagnosis() const override { return port_.LineDiagnosis(); }

 private:
  // Not owned: the ComPort must outlive this link.
  serial::ComPort& port_;
};

}  // namespace kv::app
