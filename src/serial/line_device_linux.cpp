/*
 * Sets the driver's low-latency flag by reading its settings, adding the bit and writing them
 * back, ignoring any failure.
 */
#include "line_device.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace kv::serial {

void RequestLowLatency(DeviceHandle handle) {
  serial_struct info{};
  if (::ioctl(handle, TIOCGSERIAL, &info) == 0 && !(info.flags & ASYNC_LOW_LATENCY)) {
    info.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(handle, TIOCSSERIAL, &info);
  }
}

}  // namespace kv::serial
