#pragma once
// Opening a device with the line settings of the instrument link.
#include <QSerialPort>

#include <string>

#include "line_device.h"

namespace kv::serial {

// The receive buffer: while it is full, reading stops, the device's queue
// fills and the RTS handshake holds the instrument back.
inline constexpr qint64 kReceiveBufferSize = 8192;

// Opens `path` on `port` for reading and writing, not shared, with the
// instrument's line settings (line_settings.h: 115200 baud, 8 data bits, no
// parity, 1 stop bit), RTS/CTS flow control, no XON/XOFF, DTR asserted and
// the receive buffer above; every call applies them afresh.
// Not shared: `lock` takes the device's lock before the opening and holds it
// until the caller releases it after closing. Throws EBadId when the device is
// not there, EAlreadyOpen when another program (or another port object) holds
// it, EAccessDenied when this user may not use it, EOpenFailed otherwise
// (with the words of UnusableNode, and nothing opened, for a device that is
// no serial device); `port` is closed and `lock` released then.
void OpenDevice(QSerialPort& port, DeviceLock& lock, const std::string& path);

// Throws what OpenDevice throws for a device that `access` finds missing or
// forbidden; returns for a usable one.
void RequireAccess(const std::string& path, const AccessCheck& access);

}  // namespace kv::serial
