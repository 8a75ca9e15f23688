#pragma once
// The serial port the upgrade talks through: a numbered port with the fixed
// settings of the instrument link, a transmit buffer, a receive buffer and a
// data-available notification. Used on the user-interface thread only; it
// never waits for the line.
#include <QObject>
#include <QSerialPort>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "port_map.h"
#include "serial_errors.h"

namespace kv::serial {

class ComPort : public QObject {
  Q_OBJECT

 public:
  // Bytes queued and not yet written to the device may not exceed this.
  static constexpr std::size_t kTransmitBufferSize = 4096;

  explicit ComPort(PortMap map, QObject* parent = nullptr);
  ~ComPort() override;  // closes the port

  // The port the next opening uses; 0 until set. Changing it while the port
  // is open does not move the open port.
  uint16_t ComNumber() const { return comNumber_; }
  void SetComNumber(uint16_t n) { comNumber_ = n; }

  // true while a port is open. Setting true opens port ComNumber() with the
  // line settings and throws EBadId, EAlreadyOpen or EOpenFailed on failure,
  // leaving the port closed. Setting false discards bytes not yet sent, stops
  // notifications and releases the device before it returns. Either does
  // nothing when the port is already in that state.
  bool Open() const { return open_; }
  void SetOpen(bool open);

  // Queue bytes for sending, in order, without waiting. A text larger than
  // the free transmit space throws EOutputBufferTooSmall and queues nothing;
  // an empty one does nothing. Bytes queued by the data-available handler go
  // out together when it returns (or before the thread next waits, should
  // the handler run a nested event loop); others on the event loop's next
  // pass.
  void PutString(std::string_view text);
  void PutChar(uint8_t byte);
  // Takes the oldest received byte; throws EBufferIsEmpty when none waits.
  uint8_t GetChar();
  // Discard queued output, a write in progress included.
  void FlushOutBuffer();
  // Discard received bytes not yet taken, here and in the device's queue.
  void FlushInBuffer();
  // Each of the five above throws ECommNotOpen while the port is closed.

  // Raised on this thread when new bytes have arrived since the previous
  // notification, also inside nested event loops (a modal box in a handler).
  // `count` is every byte waiting, untaken ones of earlier notifications
  // included; bytes the handler leaves stay waiting ahead of later ones. Any
  // output the handler queued is pushed to the device as soon as it returns.
  std::function<void(uint16_t count)> OnTriggerAvail;
  // Receives an exception that escaped OnTriggerAvail; the notification
  // then counts as finished. Without it the exception is logged and dropped.
  std::function<void(std::exception_ptr)> OnHandlerError;

 private:
  void WatchLoopPasses();
  void RequireOpen() const;
  std::size_t Waiting() const;
  void OnReadyRead();
  void PostDelivery();
  void Deliver(uint64_t session);
  void RunHandler(uint16_t count);
  void SendHeld();
  // True while QSerialPort keeps quiet about bytes it has read since the
  // last notification (its readyRead is still being emitted).
  bool HasUnreported() const;
  void BeforeWait();
  void OnPortError(QSerialPort::SerialPortError error);
  void Strand(uint64_t session);
  void Close();

  PortMap map_;
  QSerialPort* port_;
  uint16_t comNumber_ = 0;
  bool open_ = false;
  // Tells a posted delivery or clean-up from before a close or reopening.
  uint64_t session_ = 0;
  bool deliveryPending_ = false;
  bool watchingLoop_ = false;
  // Deliveries running inside QSerialPort's readyRead.
  int insideReadyRead_ = 0;
  // Waiting bytes a notification has reported, less those taken or flushed.
  std::size_t notified_ = 0;
  // The device vanished while open: the port stays open for its owner to
  // close, sends are dropped and the bytes received before are kept here.
  bool vanished_ = false;
  QByteArray stranded_;
  // Output of a running handler, held so that a whole reply reaches the
  // device in one write.
  int handlersRunning_ = 0;
  std::string held_;
};

}  // namespace kv::serial
