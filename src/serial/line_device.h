#pragma once
// What the port asks of the device itself beyond what QSerialPort offers. A
// platform piece: line_device_posix.cpp and line_device_windows.cpp, with
// Linux's request for low latency in line_device_linux.cpp.
#include <QSerialPort>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "device_inspection.h"

namespace kv::serial {

// What QSerialPort::handle() returns (its type's name is private to it): a
// file descriptor on POSIX, a HANDLE on Windows.
using DeviceHandle = decltype(std::declval<const QSerialPort&>().handle());

// An exclusive advisory lock on a device (flock on POSIX), held through a
// descriptor of its own from Take until Release: programs that lock the
// device too (terminal programs do) stay out while it is held, and one that
// holds the lock keeps this program out. Taken before the port opens the
// device, so that another program's line settings are never touched. Windows
// opens a device for one program only and needs none.
class DeviceLock {
 public:
  enum class Outcome {
    Taken,
    HeldElsewhere,  // another program holds the lock, or the device for itself
    NotLockable,    // the lock cannot be had here; the opening decides alone
    CannotOpen,     // the device cannot be opened at all; OpenError() says why
  };

  DeviceLock() = default;
  ~DeviceLock() { Release(); }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  Outcome Take(const std::string& path);
  // Lets the lock and its descriptor go; nothing when none is held.
  void Release();
  // CannotOpen: the system's error number.
  int OpenError() const { return openError_; }

 private:
  int descriptor_ = -1;
  int openError_ = 0;
};

// Asks the driver to hand over received bytes at once instead of batching
// them; a lock-step transfer waits on every reply. Best effort: a device that
// refuses (a pseudo-terminal does) works as before.
void RequestLowLatency(DeviceHandle handle);

// Whether the device behind `handle` is gone for good: unplugged, or the far
// end of a pseudo-terminal closed. Asked of the device itself, so that no
// error of reading or writing (a full queue, a write aborted by a flush) is
// taken for it.
bool DeviceGone(DeviceHandle handle);

// What the device can tell of its line: bytes in its own output queue, and
// whether the far end asserts CTS (nullopt when the device cannot say, as a
// pseudo-terminal cannot).
struct LineStatus {
  std::size_t queuedOutput = 0;
  std::optional<bool> clearToSend;
};
LineStatus ReadLineStatus(DeviceHandle handle);

// Discards the output QSerialPort holds and the device's own queue, a write in
// progress included. Returns false when the port cannot send again until the
// device is reopened: Qt's Windows backend never completes a write that the
// discard aborted, and sends nothing more after it.
bool DiscardOutput(QSerialPort& port);

// Hands the device what it takes at once, without waiting for the line (the
// device is open non-blocking), and returns how many bytes that was: 0 when
// it takes nothing or fails, and the caller queues the rest as usual. Windows
// writes nothing here.
std::size_t WriteWhatFits(DeviceHandle handle, const char* data, std::size_t size);

}  // namespace kv::serial
