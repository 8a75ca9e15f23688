#include "line_device.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif
#endif

namespace kv::serial {

#if defined(_WIN32)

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

#else

DeviceLock::Outcome DeviceLock::Take(const std::string& path) {
  Release();
  // Non-blocking: a terminal without CLOCAL would wait for its carrier.
  const int descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    // A terminal that another program has taken for itself (TIOCEXCL).
    if (errno == EBUSY) return Outcome::HeldElsewhere;
    openError_ = errno;
    return Outcome::CannotOpen;
  }
  int result = 0;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    descriptor_ = descriptor;
    return Outcome::Taken;
  }
  const bool held = errno == EWOULDBLOCK;
  ::close(descriptor);
  return held ? Outcome::HeldElsewhere : Outcome::NotLockable;
}

void DeviceLock::Release() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);  // lets the lock go with it
  descriptor_ = -1;
}

void RequestLowLatency([[maybe_unused]] DeviceHandle handle) {
#if defined(__linux__)
  serial_struct info{};
  if (::ioctl(handle, TIOCGSERIAL, &info) == 0 && !(info.flags & ASYNC_LOW_LATENCY)) {
    info.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(handle, TIOCSSERIAL, &info);
  }
#endif
}

// A hung-up terminal (an adapter pulled, a pseudo-terminal's far end closed)
// reports it to poll; a full output queue or a read with nothing to read
// does not.
bool DeviceGone(DeviceHandle handle) {
  pollfd p{handle, POLLIN | POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

LineStatus ReadLineStatus(DeviceHandle handle) {
  LineStatus status;
  int queued = 0;
  if (::ioctl(handle, TIOCOUTQ, &queued) == 0 && queued > 0) {
    status.queuedOutput = static_cast<std::size_t>(queued);
  }
  int modem = 0;
  if (::ioctl(handle, TIOCMGET, &modem) == 0) status.clearToSend = (modem & TIOCM_CTS) != 0;
  return status;
}

bool DiscardOutput(QSerialPort& port) {
  port.clear(QSerialPort::Output);
  return true;
}

std::size_t WriteWhatFits(DeviceHandle handle, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t written = ::write(handle, data, size);
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return 0;  // full, or failing
  }
}

#endif

}  // namespace kv::serial
