#include "line_device.h"

#if defined(_WIN32)
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#if defined(__linux__)
#include <linux/serial.h>
#endif
#endif

namespace kv::serial {

#if defined(_WIN32)

AccessCheck CheckDeviceAccess(const std::string&) { return {}; }

void RequestLowLatency(DeviceHandle) {}

// Windows reports an unplugged adapter, and nothing else, as a resource error.
bool DeviceVanished(DeviceHandle, QSerialPort::SerialPortError error) {
  return error == QSerialPort::ResourceError;
}

std::size_t WriteWhatFits(DeviceHandle, const char*, std::size_t) { return 0; }

#else

AccessCheck CheckDeviceAccess(const std::string& path) {
  if (::access(path.c_str(), R_OK | W_OK) == 0) return {};
  const int error = errno;
  const bool missing = error == ENOENT || error == ENOTDIR || error == ENXIO || error == ENODEV;
  return {missing ? DeviceAccess::Missing : DeviceAccess::Denied, std::strerror(error)};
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

// A hung-up terminal reads as end of file (a read error to QSerialPort) and
// refuses writes (a resource error); so does a full output queue, which the
// poll tells apart.
bool DeviceVanished(DeviceHandle handle, QSerialPort::SerialPortError error) {
  if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
      error != QSerialPort::ResourceError) {
    return false;
  }
  pollfd p{handle, POLLIN | POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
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
