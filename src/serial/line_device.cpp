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

void RequestLowLatency(qintptr) {}

// Windows reports an unplugged adapter, and nothing else, as a resource error.
bool DeviceVanished(qintptr, QSerialPort::SerialPortError error) {
  return error == QSerialPort::ResourceError;
}

std::size_t WriteWhatFits(qintptr, const char*, std::size_t) { return 0; }

#else

AccessCheck CheckDeviceAccess(const std::string& path) {
  if (::access(path.c_str(), R_OK | W_OK) == 0) return {};
  const int error = errno;
  const bool missing = error == ENOENT || error == ENOTDIR || error == ENXIO || error == ENODEV;
  return {missing ? DeviceAccess::kMissing : DeviceAccess::kDenied, std::strerror(error)};
}

void RequestLowLatency([[maybe_unused]] qintptr handle) {
#if defined(__linux__)
  serial_struct info{};
  const int fd = static_cast<int>(handle);
  if (::ioctl(fd, TIOCGSERIAL, &info) == 0 && !(info.flags & ASYNC_LOW_LATENCY)) {
    info.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &info);
  }
#endif
}

// A hung-up terminal reads as end of file (a read error to QSerialPort) and
// refuses writes (a resource error); so does a full output queue, which the
// poll tells apart.
bool DeviceVanished(qintptr handle, QSerialPort::SerialPortError error) {
  if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
      error != QSerialPort::ResourceError) {
    return false;
  }
  pollfd p{static_cast<int>(handle), POLLIN | POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

std::size_t WriteWhatFits(qintptr handle, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t written = ::write(static_cast<int>(handle), data, size);
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return 0;  // full, or failing
  }
}

#endif

}  // namespace kv::serial
