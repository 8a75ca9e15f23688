#include "line_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace kv::serial {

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

}  // namespace kv::serial
