#pragma once
// The received bytes the port hands out, oldest first, and how many of them
// the notifications have announced. They are read from QSerialPort's receive
// buffer; once the device has vanished, from the bytes it had read before,
// kept here.
#include <QByteArray>
#include <QSerialPort>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kv::serial {

class ReceivedBytes {
 public:
  explicit ReceivedBytes(QSerialPort& port) : port_(port) {}

  // Bytes waiting to be taken.
  std::size_t Waiting() const;
  // Some waiting bytes have not been announced: they came after the last
  // notification counted them.
  bool HasUnannounced() const { return Waiting() > announced_; }
  // Counts every waiting byte as announced; returns how many wait.
  std::size_t Announce();

  // The oldest waiting byte; nullopt when none waits.
  std::optional<uint8_t> Take();
  // The oldest waiting bytes, as many as wait up to the size of `into`, as
  // Take would give them one after the other; returns how many.
  std::size_t Take(std::span<uint8_t> into);
  // Drops every waiting byte, in QSerialPort and in the device's queue when
  // the device is open, and the count of announced ones.
  void Discard();
  // Take and Discard leave the device being read whatever filled the buffer
  // before: bytes that come later are read and announced.
  // Keeps what QSerialPort has read from the device, to be taken once the
  // device is closed.
  void KeepWhatWasRead();

 private:
  void ResumeReading();

  QSerialPort& port_;
  QByteArray kept_;
  // Waiting bytes a notification has counted, less those taken since.
  std::size_t announced_ = 0;
};

}  // namespace kv::serial
