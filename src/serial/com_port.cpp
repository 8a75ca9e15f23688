// ComPort keeps three promises; the tests in tests/serial hold it to each.
//
// 1. Every byte that arrives is announced, once. A notification comes when
//    bytes wait that no notification has counted yet, and counts every byte
//    waiting (ReceivedBytes keeps the tally); bytes left untaken raise none by
//    themselves. QSerialPort's readyRead alone falls short: it is not emitted
//    again while a slot of it runs, so bytes that come while a handler has a
//    nested event loop open (a modal box) would lie unannounced until more
//    came after the box closed. The handler is therefore reached
//    - straight from readyRead, the usual way and the cheapest: a lock-step
//      reply costs no further pass of the event loop;
//    - from a posted call, for bytes QSerialPort read while such a slot ran:
//      looked for just before the thread waits (aboutToBlock, which nested
//      loops emit too) and when a handler returns (bytes read in a nested
//      loop's last pass). While a call is posted, readyRead leaves the bytes
//      to it.
//
// 2. A handler's output leaves in order, and promptly. What is queued while a
//    handler runs, by the handler or by whatever its nested loop runs, is held
//    (HeldReply) and written when the handler returns, with one system write
//    while the device has room, or as soon as the handler queues a whole
//    frame in one call (PutBytes); a handler with a nested loop open has it
//    written before the thread waits, so the far end sees a reply while a box
//    is up. What the device does not take goes through QSerialPort, and
//    everything queued later goes behind it there. Output queued while no
//    handler runs goes through QSerialPort, which writes it on the loop's next
//    pass.
//
// 3. Nothing from an earlier opening is delivered after a close or reopen.
//    Closing discards held output, received and kept bytes and the tally of
//    announced ones, and every call posted under an opening does nothing once
//    a new epoch has begun (PostForThisEpoch).
//
// A device that vanishes (unplugged adapter, closed pseudo-terminal master)
// also begins a new epoch: the port stops using it, keeps the bytes read from
// it for GetChar, and stays open for its owner to close, or to open the device
// again once it is back (ReopenVanishedDevice, at every Start). Whether it has
// vanished is asked of the device itself, never read from the kind of error
// QSerialPort raised: a flush that aborts a write raises one on Windows too.
#include "com_port.h"

#include <QAbstractEventDispatcher>
#include <QtDebug>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "handshake_diagnosis.h"
#include "line_device.h"
#include "port_opening.h"
#include "port_reasons.h"
#include "serial_errors.h"

namespace kv::serial {

ComPort::ComPort(PortMap map, QObject* parent)
    : QObject(parent), map_(std::move(map)), port_(new QSerialPort(this)), received_(*port_) {
  connect(port_, &QSerialPort::readyRead, this, &ComPort::OnReadyRead);
  connect(port_, &QSerialPort::errorOccurred, this, &ComPort::OnPortError);
}

ComPort::~ComPort() {
  Close();
  disconnect(port_, nullptr, this, nullptr);
}

void ComPort::SetOpen(bool open) {
  if (open == IsOpen()) return;
  if (!open) {
    Close();
    return;
  }
  const std::optional<std::string> path = map_.DevicePath(comNumber_);
  if (!path) throw EBadId();
  WatchLoopPasses();
  OpenDevice(*port_, lock_, *path);
  state_ = PortState::Open;
  ++epoch_;
}

bool ComPort::ReopenVanishedDevice() {
  if (state_ == PortState::Closed) return false;
  if (state_ == PortState::Open) {
    // Gone, and QSerialPort has not raised it yet.
    if (!DeviceGone(port_->handle())) return true;
    NoteVanished();
  }
  ReleaseVanishedDevice();  // now, should its posted release not have run
  const std::string device = map_.DevicePath(comNumber_).value_or("");
  received_.Discard();
  reply_.Discard();
  try {
    OpenDevice(*port_, lock_, device);
  } catch (const std::exception& error) {
    unavailable_ = WhyUnusable(OpenFailureReport(error));
    return false;
  }
  state_ = PortState::Open;
  ++epoch_;
  deliveryPosted_ = false;
  unavailable_.clear();
  return true;
}

// The thread has its event dispatcher by the time a port is opened.
void ComPort::WatchLoopPasses() {
  if (loopWatch_) return;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
  if (!dispatcher) return;
  loopWatch_ =
      connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ComPort::BeforeWait);
}

void ComPort::Close() {
  // State first: the port's errors while closing belong to no opening.
  state_ = PortState::Closed;
  ++epoch_;
  deliveryPosted_ = false;
  reply_.Discard();
  if (port_->isOpen()) {
    // Output still in the device's queue would make the system wait for the
    // line (for as long as CTS is withdrawn) before letting the device go.
    port_->clear(QSerialPort::Output);
    port_->close();
  }
  lock_.Release();
  // QSerialPort dropped its own received bytes on closing.
  received_.Discard();
  port_->clearError();
  unavailable_.clear();
}

void ComPort::RequireOpen() const {
  if (!IsOpen()) throw ECommNotOpen();
}

std::size_t ComPort::FreeTransmitSpace() const {
  const std::size_t inPort =
      state_ == PortState::Open ? static_cast<std::size_t>(port_->bytesToWrite()) : 0;
  const std::size_t queued = reply_.Size() + inPort;
  return kTransmitBufferSize - std::min(queued, kTransmitBufferSize);
}

void ComPort::PutString(std::string_view text) {
  RequireOpen();
  if (text.empty()) return;
  if (text.size() > FreeTransmitSpace()) throw EOutputBufferTooSmall();
  if (state_ == PortState::DeviceVanished) return;
  if (reply_.HandlerRunning()) {
    reply_.Append(text);
    return;
  }
  port_->write(text.data(), static_cast<qint64>(text.size()));
}

void ComPort::PutChar(uint8_t byte) {
  // A frame is queued here byte by byte: while a handler runs, a byte with
  // room for it costs no more than an append and this test.
  if (reply_.HandlerRunning() && state_ == PortState::Open &&
      reply_.Size() + static_cast<std::size_t>(port_->bytesToWrite()) < kTransmitBufferSize) {
    reply_.Append(static_cast<char>(byte));
    return;
  }
  const char c = static_cast<char>(byte);
  PutString(std::string_view(&c, 1));
}

void ComPort::PutBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  RequireOpen();
  const std::size_t room = FreeTransmitSpace();
  if (state_ == PortState::DeviceVanished) {
    // Nothing is queued on a vanished device, so the room never shrinks: only
    // a full buffer refuses, at the first byte.
    if (room == 0) throw EOutputBufferTooSmall();
    return;
  }
  const std::string_view fitting(reinterpret_cast<const char*>(bytes.data()),
                                 std::min(bytes.size(), room));
  if (!reply_.HandlerRunning()) {
    if (!fitting.empty()) port_->write(fitting.data(), static_cast<qint64>(fitting.size()));
  } else {
    reply_.Append(fitting);
    // Whole, the bytes need not wait for the handler's end: they and what
    // was held before them go out now, so that the far end answers while the
    // handler finishes. Part of them is held, and discarded by the flush that
    // follows a refusal.
    if (fitting.size() == bytes.size()) SendHeldReply();
  }
  if (fitting.size() < bytes.size()) throw EOutputBufferTooSmall();
}

uint8_t ComPort::GetChar() {
  RequireOpen();
  const std::optional<uint8_t> byte = received_.Take();
  if (!byte) throw EBufferIsEmpty();
  return *byte;
}

std::size_t ComPort::GetBytes(std::span<uint8_t> into) {
  if (into.empty()) return 0;
  RequireOpen();
  const std::size_t taken = received_.Take(into);
  if (taken == 0) throw EBufferIsEmpty();
  return taken;
}

void ComPort::FlushOutBuffer() {
  RequireOpen();
  ReopenVanishedDevice();
  reply_.Discard();
  if (!port_->isOpen() || DiscardOutput(*port_)) return;
  // The discard left the port unable to send (a write was in progress, held
  // by the handshake or a slow line): the device is opened afresh, as after
  // an unplugging. Bytes received meanwhile go with it; every flush of
  // output ends a run or begins one.
  NoteVanished();
  ReopenVanishedDevice();
}

void ComPort::FlushInBuffer() {
  RequireOpen();
  received_.Discard();
}

std::string ComPort::LineDiagnosis() const {
  if (state_ == PortState::Closed) return {};
  if (state_ == PortState::DeviceVanished) return unavailable_;
  if (DeviceGone(port_->handle())) return WhyGone();
  const LineStatus line = ReadLineStatus(port_->handle());
  const std::size_t queued =
      reply_.Size() + static_cast<std::size_t>(port_->bytesToWrite()) + line.queuedOutput;
  return DiagnoseHandshake(queued, line.clearToSend);
}

void ComPort::OnReadyRead() {
  if (state_ != PortState::Open || deliveryPosted_) return;
  ++readyReadDepth_;
  Deliver();
  --readyReadDepth_;
}

void ComPort::BeforeWait() {
  SendHeldReply();
  if (HasUnannouncedInsideReadyRead()) PostDelivery();
}

// Only while a delivery runs inside readyRead does QSerialPort read without
// telling; at any other time its readyRead comes.
bool ComPort::HasUnannouncedInsideReadyRead() const {
  return readyReadDepth_ > 0 && state_ == PortState::Open && received_.HasUnannounced();
}

void ComPort::PostDelivery() {
  if (deliveryPosted_) return;
  deliveryPosted_ = true;
  PostForThisEpoch([this] {
    deliveryPosted_ = false;
    Deliver();
  });
}

void ComPort::Deliver() {
  // Bytes flushed or taken since they arrived leave nothing new to announce.
  const std::size_t count = received_.Announce();
  if (count == 0 || !OnTriggerAvail) return;
  RunHandler(static_cast<uint16_t>(std::min<std::size_t>(count, UINT16_MAX)));
  SendHeldReply();
  if (HasUnannouncedInsideReadyRead()) PostDelivery();
}

void ComPort::RunHandler(uint16_t count) {
  const HeldReply::HandlerScope running(reply_);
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
}

void ComPort::SendHeldReply() {
  if (state_ == PortState::Open) {
    reply_.WriteTo(*port_);
  } else {
    reply_.Discard();
  }
}

// Left to itself, QSerialPort on a vanished device keeps its notifiers firing
// in a tight loop, each pass raising a read or resource error.
void ComPort::OnPortError(QSerialPort::SerialPortError error) {
  // While opening, the error is the opening's to read.
  if (error == QSerialPort::NoError || state_ != PortState::Open) return;
  if (DeviceGone(port_->handle())) {
    NoteVanished();
    // On a later pass, outside QSerialPort's own handling of the error.
    PostForThisEpoch([this] { ReleaseVanishedDevice(); });
  }
  port_->clearError();
}

void ComPort::NoteVanished() {
  state_ = PortState::DeviceVanished;
  ++epoch_;
  deliveryPosted_ = false;
  unavailable_ = WhyGone();
}

PortReport ComPort::OpenFailureReport(const std::exception& error) const {
  return ReportOpenFailure(map_.Named() ? 0 : comNumber_, map_.DevicePath(comNumber_).value_or(""),
                           error);
}

std::string ComPort::WhyGone() const {
  PortReport gone;
  gone.number = map_.Named() ? 0 : comNumber_;
  gone.device = map_.DevicePath(comNumber_).value_or("");
  gone.status = PortReport::Status::Missing;
  return WhyUnusable(gone);
}

void ComPort::ReleaseVanishedDevice() {
  if (!port_->isOpen()) return;
  received_.KeepWhatWasRead();
  port_->close();
  port_->clearError();
  lock_.Release();
}

template <typename Call>
void ComPort::PostForThisEpoch(Call call) {
  QMetaObject::invokeMethod(
      this,
      [this, epoch = epoch_, call = std::move(call)] {
        if (epoch == epoch_) call();
      },
      Qt::QueuedConnection);
}

}  // namespace kv::serial
