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
#include <span>
#include <string>
#include <string_view>

#include "held_reply.h"
#include "line_device.h"
#include "port_map.h"
#include "port_survey.h"
#include "received_bytes.h"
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

  // true while a port is open. SetOpen(true) opens port ComNumber() with the
  // line settings and throws EBadId, EAlreadyOpen or EOpenFailed on failure,
  // leaving the port closed. SetOpen(false) discards bytes not yet sent, stops
  // notifications and releases the device before it returns. Either does
  // nothing when the port is already in that state.
  bool IsOpen() const { return state_ != PortState::Closed; }
  void SetOpen(bool open);
  // Which device each port number names.
  const PortMap& Map() const { return map_; }
  // How SetOpen(true) failed with `error`, for the user (see
  // WhyUnusable): port ComNumber(), or the device alone when the user named
  // it by its path.
  PortReport OpenFailureReport(const std::exception& error) const;

  // A device can vanish under an open port (an adapter pulled, a
  // pseudo-terminal's far end closed). The port then stays open for its
  // owner to close: sends are dropped, the bytes read before are handed out.
  // This opens the device at the same path again if it is back (a re-plugged
  // adapter, a link under /dev/serial/by-id): true when the port is open on
  // its device afterwards, at once when it never lost it. Nothing from before
  // is handed out after a reopening. False on a closed port.
  bool ReopenVanishedDevice();

  // Queue bytes for sending, in order, without waiting. A text larger than
  // the free transmit space throws EOutputBufferTooSmall and queues nothing;
  // an empty one does nothing. Bytes queued by the data-available handler go
  // out together when it returns (or before the thread next waits, should
  // the handler run a nested event loop); others on the event loop's next
  // pass.
  void PutString(std::string_view text);
  void PutChar(uint8_t byte);
  // PutChar for each byte in turn, in one call: the bytes that fit are
  // queued, and EOutputBufferTooSmall is thrown when one does not. Queued
  // whole by the data-available handler, they do not wait for its return:
  // they go out at once, behind whatever it queued before.
  void PutBytes(std::span<const uint8_t> bytes);
  // Takes the oldest received byte; throws EBufferIsEmpty when none waits.
  uint8_t GetChar();
  // GetChar for each byte of `into` in turn, in one call: takes what waits,
  // up to its size, and returns how many. Throws as GetChar does when it
  // takes none.
  std::size_t GetBytes(std::span<uint8_t> into);
  // Discard queued output, a write in progress included. Every Start and
  // Cancel begins with it, so it first gets a vanished device back if it can
  // (ReopenVanishedDevice).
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
  // What the port can tell of why the far end may not have answered: its
  // device gone and why it cannot be had, or output the handshake holds back.
  // Empty when it knows of nothing (and on a closed port).
  std::string LineDiagnosis() const;

  // Receives an exception that escaped OnTriggerAvail; the notification
  // then counts as finished. Without it the exception is logged and dropped.
  std::function<void(std::exception_ptr)> OnHandlerError;

 private:
  enum class PortState {
    Closed,
    Open,
    // The device went away while open (see ReopenVanishedDevice).
    DeviceVanished,
  };

  void Close();
  void RequireOpen() const;
  std::size_t FreeTransmitSpace() const;
  void WatchLoopPasses();
  void OnReadyRead();
  void BeforeWait();
  void PostDelivery();
  void Deliver();
  void RunHandler(uint16_t count);
  void SendHeldReply();
  bool HasUnannouncedInsideReadyRead() const;
  void OnPortError(QSerialPort::SerialPortError error);
  void NoteVanished();
  std::string WhyGone() const;
  void ReleaseVanishedDevice();
  template <typename Call>
  void PostForThisEpoch(Call call);

  PortMap map_;
  QSerialPort* port_;
  DeviceLock lock_;
  ReceivedBytes received_;
  HeldReply reply_;
  uint16_t comNumber_ = 0;
  PortState state_ = PortState::Closed;
  // DeviceVanished: why the device cannot be had, for the user.
  std::string unavailable_;
  // A new epoch begins when the port opens or closes and when its device
  // vanishes; a call posted in an earlier one does nothing.
  uint64_t epoch_ = 0;
  bool deliveryPosted_ = false;
  // Deliveries running inside QSerialPort's readyRead, which it does not
  // emit again until they return.
  int readyReadDepth_ = 0;
  QMetaObject::Connection loopWatch_;
};

}  // namespace kv::serial
