#pragma once
// What the port asks of the device itself beyond what QSerialPort offers. The
// POSIX and Windows branches sit side by side in line_device.cpp.
#include <QSerialPort>

#include <cstddef>
#include <string>
#include <utility>

namespace kv::serial {

// What QSerialPort::handle() returns (its type's name is private to it): a
// file descriptor on POSIX, a HANDLE on Windows.
using DeviceHandle = decltype(std::declval<const QSerialPort&>().handle());

enum class DeviceAccess { Usable, Missing, Denied };

struct AccessCheck {
  DeviceAccess verdict = DeviceAccess::Usable;
  std::string reason;  // the system's words when not usable
};

// Whether this user may open `path` for reading and writing, asked before
// opening so that a device the user has no rights to is not mistaken for one
// that another program holds (both end in the same error from QSerialPort).
// Windows answers Usable and leaves the verdict to the opening.
AccessCheck CheckDeviceAccess(const std::string& path);

// Asks the driver to hand over received bytes at once instead of batching
// them; a lock-step transfer waits on every reply. Best effort: a device that
// refuses (a pseudo-terminal does) works as before.
void RequestLowLatency(DeviceHandle handle);

// Whether `error`, just raised by the port on `handle`, means the device is
// gone for good: unplugged, or the far end of a pseudo-terminal closed. Other
// errors of reading and writing (a full output queue, say) pass.
bool DeviceVanished(DeviceHandle handle, QSerialPort::SerialPortError error);

// Hands the device what it takes at once, without waiting for the line (the
// device is open non-blocking), and returns how many bytes that was: 0 when
// it takes nothing or fails, and the caller queues the rest as usual. Windows
// writes nothing here.
std::size_t WriteWhatFits(DeviceHandle handle, const char* data, std::size_t size);

}  // namespace kv::serial
