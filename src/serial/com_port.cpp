#include "com_port.h"

#include <QtDebug>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "line_device.h"
#include "port_opening.h"
#include "serial_errors.h"

namespace kv::serial {

ComPort::ComPort(PortMap map, QObject* parent)
    : QObject(parent), map_(std::move(map)), port_(new QSerialPort(this)) {
  connect(port_, &QSerialPort::readyRead, this, &ComPort::OnReadyRead);
  connect(port_, &QSerialPort::errorOccurred, this, &ComPort::OnPortError);
}

ComPort::~ComPort() {
  Close();
  disconnect(port_, nullptr, this, nullptr);
}

void ComPort::SetOpen(bool open) {
  if (open == open_) return;
  if (!open) {
    Close();
    return;
  }
  const std::optional<std::string> path = map_.DevicePath(comNumber_);
  if (!path) throw EBadId();
  OpenDevice(*port_, *path);
  open_ = true;
  ++session_;
}

void ComPort::Close() {
  // Flags first: the port's errors while closing belong to no session.
  open_ = false;
  vanished_ = false;
  deliveryPending_ = false;
  ++session_;
  stranded_.clear();
  if (port_->isOpen()) {
    // Output still in the device's queue would make the system wait for the
    // line (for as long as CTS is withdrawn) before letting the device go.
    port_->clear(QSerialPort::Output);
    port_->close();
  }
  port_->clearError();
}

void ComPort::RequireOpen() const {
  if (!open_) throw ECommNotOpen();
}

std::size_t ComPort::Waiting() const {
  return static_cast<std::size_t>(port_->isOpen() ? port_->bytesAvailable() : stranded_.size());
}

void ComPort::PutString(std::string_view text) {
  RequireOpen();
  if (text.empty()) return;
  const auto queued = vanished_ ? 0 : static_cast<std::size_t>(port_->bytesToWrite());
  if (text.size() > kTransmitBufferSize - std::min(queued, kTransmitBufferSize)) {
    throw EOutputBufferTooSmall();
  }
  // Qt only appends here; the device is written on the next pass of the event
  // loop, or at once when a notification handler returns.
  if (!vanished_) port_->write(text.data(), static_cast<qint64>(text.size()));
}

void ComPort::PutChar(uint8_t byte) {
  const char c = static_cast<char>(byte);
  PutString(std::string_view(&c, 1));
}

uint8_t ComPort::GetChar() {
  RequireOpen();
  if (Waiting() == 0) throw EBufferIsEmpty();
  char c = 0;
  if (port_->isOpen()) {
    port_->getChar(&c);
  } else {
    c = stranded_.front();
    stranded_.remove(0, 1);
  }
  return static_cast<uint8_t>(c);
}

void ComPort::FlushOutBuffer() {
  RequireOpen();
  if (port_->isOpen()) port_->clear(QSerialPort::Output);
}

void ComPort::FlushInBuffer() {
  RequireOpen();
  stranded_.clear();
  if (port_->isOpen()) port_->clear(QSerialPort::Input);
}

// QSerialPort emits no further readyRead while a slot of it is still running,
// so a handler that runs a nested event loop (a modal box) would hear nothing
// of the bytes that arrive meanwhile. This slot therefore only posts the
// delivery and returns; bursts that arrive before it runs share one delivery.
void ComPort::OnReadyRead() {
  if (!open_ || vanished_ || deliveryPending_) return;
  deliveryPending_ = true;
  QMetaObject::invokeMethod(
      this, [this, session = session_] { Deliver(session); }, Qt::QueuedConnection);
}

void ComPort::Deliver(uint64_t session) {
  if (session != session_) return;
  deliveryPending_ = false;
  // Bytes flushed or taken since they arrived leave nothing new to report.
  const std::size_t count = Waiting();
  if (count == 0 || !OnTriggerAvail) return;
  RunHandler(static_cast<uint16_t>(std::min<std::size_t>(count, UINT16_MAX)));
  // A lock-step reply goes out now, without waiting for the event loop to
  // come round to the device. flush() writes what the device takes and never
  // waits for the line.
  if (open_ && !vanished_ && port_->bytesToWrite() > 0) port_->flush();
}

void ComPort::RunHandler(uint16_t count) {
  // Exceptions must not unwind into Qt's event loop.
  try {
    OnTriggerAvail(count);
  } catch (...) {
    try {
      if (OnHandlerError) {
        OnHandlerError(std::current_exception());
        return;
      }
    } catch (...) {
    }
    qWarning("kv::serial: an error escaped the data-available handler and was dropped");
  }
}

// A vanished device (unplugged adapter, closed pseudo-terminal master) leaves
// QSerialPort's notifiers firing in a tight loop, each pass raising a read or
// resource error. The port stops using the device and stays open for its
// owner to close; the device itself is released on the next pass, outside
// QSerialPort's own handling of the error.
void ComPort::OnPortError(QSerialPort::SerialPortError error) {
  // While opening, the error is the opening's to read.
  if (error == QSerialPort::NoError || !open_ || vanished_) return;
  if (DeviceVanished(port_->handle(), error)) {
    vanished_ = true;
    ++session_;
    deliveryPending_ = false;
    QMetaObject::invokeMethod(
        this, [this, session = session_] { Strand(session); }, Qt::QueuedConnection);
  }
  port_->clearError();
}

void ComPort::Strand(uint64_t session) {
  if (session != session_) return;
  stranded_ = port_->readAll();
  port_->close();
  port_->clearError();
}

}  // namespace kv::serial
