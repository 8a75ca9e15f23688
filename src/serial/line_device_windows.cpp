#include "line_device.h"

#include <windows.h>

namespace kv::serial {

DeviceLock::Outcome DeviceLock::Take(const std::string&) { return Outcome::NotLockable; }

void DeviceLock::Release() {}

void RequestLowLatency(DeviceHandle) {}

// An unplugged adapter's driver refuses every request on the handle; a live
// one answers this cheap one, also right after a flush aborted a write (which
// Qt reports as a resource error).
bool DeviceGone(DeviceHandle handle) {
  DWORD modem = 0;
  if (::GetCommModemStatus(handle, &modem)) return false;
  switch (::GetLastError()) {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_INVALID_HANDLE:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

// QSerialPort's own count covers the write the driver still holds.
LineStatus ReadLineStatus(DeviceHandle handle) {
  LineStatus status;
  DWORD modem = 0;
  if (::GetCommModemStatus(handle, &modem)) status.clearToSend = (modem & MS_CTS_ON) != 0;
  return status;
}

// QSerialPort counts the write it has handed to the driver until that write
// completes; one still counted after the discard was aborted by it, and Qt
// takes the abort for an error without ever completing the write.
bool DiscardOutput(QSerialPort& port) {
  port.clear(QSerialPort::Output);
  return port.bytesToWrite() == 0;
}

std::size_t WriteWhatFits(DeviceHandle, const char*, std::size_t) { return 0; }

}  // namespace kv::serial
