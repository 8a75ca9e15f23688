#include "com_port.h"

#include <QAbstractEventDispatcher>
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
  WatchLoopPasses();
  OpenDevice(*port_, *path);
  open_ = true;
  ++session_;
}

// Before the event loop waits, nested loops included, it checks for what a
// handler running a nested loop (a modal box) would otherwise miss or hold
// back. The thread has its event dispatcher by the time a port is opened.
void ComPort::WatchLoopPasses() {
  if (watchingLoop_) return;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
  if (!dispatcher) return;
  connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ComPort::BeforeWait);
  watchingLoop_ = true;
}

void ComPort::Close() {
  // Flags first: the port's errors while closing belong to no session.
  open_ = false;
  vanished_ = false;
  deliveryPending_ = false;
  ++session_;
  stranded_.clear();
  held_.clear();
  notified_ = 0;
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
  const std::size_t queued =
      held_.size() + (vanished_ ? 0 : static_cast<std::size_t>(port_->bytesToWrite()));
  if (text.size() > kTransmitBufferSize - std::min(queued, kTransmitBufferSize)) {
    throw EOutputBufferTooSmall();
  }
  if (vanished_) return;
  // A handler's reply is held and written whole when the handler returns: a
  // frame is queued one byte at a time, and QSerialPort's path for a single
  // byte costs some hundred times an append here.
  if (handlersRunning_ > 0) {
    held_.append(text);
    return;
  }
  // Qt only appends here; the device is written on the next pass of the event
  // loop.
  port_->write(text.data(), static_cast<qint64>(text.size()));
}

void ComPort::PutChar(uint8_t byte) {
  // A frame is queued here byte by byte; while a handler runs, a byte with
  // room for it needs no more than an append.
  if (handlersRunning_ > 0 && open_ && !vanished_ &&
      held_.size() + static_cast<std::size_t>(port_->bytesToWrite()) < kTransmitBufferSize) {
    held_.push_back(static_cast<char>(byte));
    return;
  }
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
  if (notified_ > 0) --notified_;
  return static_cast<uint8_t>(c);
}

void ComPort::FlushOutBuffer() {
  RequireOpen();
  held_.clear();
  if (port_->isOpen()) port_->clear(QSerialPort::Output);
}

void ComPort::FlushInBuffer() {
  RequireOpen();
  stranded_.clear();
  notified_ = 0;
  if (port_->isOpen()) port_->clear(QSerialPort::Input);
}

// The handler runs here, at once: a lock-step reply then costs no further
// pass of the event loop. QSerialPort emits no further readyRead while this
// slot runs, so bytes it reads during a nested event loop in the handler (a
// modal box) are caught by BeforeWait and delivered from a posted call.
void ComPort::OnReadyRead() {
  if (!open_ || vanished_ || deliveryPending_) return;
  ++insideReadyRead_;
  Deliver(session_);
  --insideReadyRead_;
}

void ComPort::PostDelivery() {
  if (deliveryPending_) return;
  deliveryPending_ = true;
  QMetaObject::invokeMethod(
      this, [this, session = session_] { Deliver(session); }, Qt::QueuedConnection);
}

void ComPort::Deliver(uint64_t session) {
  if (session != session_) return;
  deliveryPending_ = false;
  // Bytes flushed or taken since they arrived leave nothing new to report.
  const std::size_t count = Waiting();
  notified_ = count;
  if (count == 0 || !OnTriggerAvail) return;
  RunHandler(static_cast<uint16_t>(std::min<std::size_t>(count, UINT16_MAX)));
  // A lock-step reply goes out now, without waiting for the event loop to
  // come round to the device.
  SendHeld();
  // Bytes that came during a nested loop's last pass have had no word yet.
  if (HasUnreported()) PostDelivery();
}

bool ComPort::HasUnreported() const {
  return insideReadyRead_ > 0 && open_ && !vanished_ && Waiting() > notified_;
}

void ComPort::BeforeWait() {
  SendHeld();
  if (HasUnreported()) PostDelivery();
}

void ComPort::RunHandler(uint16_t count) {
  ++handlersRunning_;
  // Exceptions must not unwind into Qt's event loop.
  try {
    OnTriggerAvail(count);
  } catch (...) {
    bool handedOver = false;
    try {
      if (OnHandlerError) {
        OnHandlerError(std::current_exception());
        handedOver = true;
      }
    } catch (...) {
    }
    if (!handedOver) {
      qWarning("kv::serial: an error escaped the data-available handler and was dropped");
    }
  }
  --handlersRunning_;
}

// Writes what the device takes at once, with no pass of the event loop and no
// write notifier armed and disarmed around it; the rest, and anything queued
// behind bytes QSerialPort still holds, goes through QSerialPort in order.
void ComPort::SendHeld() {
  if (held_.empty()) return;
  if (!open_ || vanished_ || !port_->isOpen()) {
    held_.clear();
    return;
  }
  std::size_t written = 0;
  if (port_->bytesToWrite() == 0) {
    written = WriteWhatFits(port_->handle(), held_.data(), held_.size());
  }
  if (written < held_.size()) {
    port_->write(held_.data() + written, static_cast<qint64>(held_.size() - written));
    port_->flush();
  }
  held_.clear();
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
