#include "received_bytes.h"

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
  char byte = 0;
  if (!kept_.isEmpty()) {
    byte = kept_.front();
    kept_.remove(0, 1);
  } else {
    if (!port_.isOpen()) return std::nullopt;
    const qint64 inPort = port_.bytesAvailable();
    if (inPort == 0 || !port_.getChar(&byte)) return std::nullopt;
    if (inPort >= port_.readBufferSize()) ResumeReading();
  }
  if (announced_ > 0) --announced_;
  return static_cast<uint8_t>(byte);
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
