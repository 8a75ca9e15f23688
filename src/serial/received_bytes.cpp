#include "received_bytes.h"

#include <algorithm>

namespace kv::serial {

std::size_t ReceivedBytes::Waiting() const {
  const qint64 inPort = port_.isOpen() ? port_.bytesAvailable() : 0;
  return static_cast<std::size_t>(kept_.size() + inPort);
}

std::size_t ReceivedBytes::Announce() {
  announced_ = Waiting();
  return announced_;
}

std::optional<uint8_t> ReceivedBytes::Take() {
  uint8_t byte = 0;
  if (Take(std::span(&byte, 1)) == 0) return std::nullopt;
  return byte;
}

std::size_t ReceivedBytes::Take(std::span<uint8_t> into) {
  auto* out = reinterpret_cast<char*>(into.data());
  const auto wanted = static_cast<qint64>(into.size());
  const qint64 fromKept = std::min<qint64>(kept_.size(), wanted);
  std::copy_n(kept_.constData(), fromKept, out);
  kept_.remove(0, fromKept);
  qint64 taken = fromKept;
  if (taken < wanted && port_.isOpen()) {
    const qint64 inPort = port_.bytesAvailable();
    const qint64 toRead = std::min(inPort, wanted - taken);
    const qint64 got = toRead > 0 ? port_.read(out + taken, toRead) : 0;
    if (got > 0) {
      taken += got;
      // A full buffer had stopped the reading.
      if (inPort >= port_.readBufferSize()) ResumeReading();
    }
  }
  const auto count = static_cast<std::size_t>(taken);
  announced_ -= std::min(announced_, count);
  return count;
}

void ReceivedBytes::Discard() {
  kept_.clear();
  announced_ = 0;
  if (!port_.isOpen()) return;
  port_.clear(QSerialPort::Input);
  ResumeReading();
}

// QSerialPort stops reading the device once its buffer is full and, on POSIX,
// starts again only when a read finds the buffer empty; neither a clear nor a
// read that leaves bytes does. Setting the buffer's size starts it again (and
// does nothing when it reads already).
void ReceivedBytes::ResumeReading() { port_.setReadBufferSize(port_.readBufferSize()); }

void ReceivedBytes::KeepWhatWasRead() { kept_.append(port_.readAll()); }

}  // namespace kv::serial
