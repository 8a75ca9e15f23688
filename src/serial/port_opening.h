#pragma once
// Opening a device with the line settings of the instrument link.
#include <QSerialPort>

#include <string>

namespace kv::serial {

inline constexpr qint32 kBaudRate = 115200;
// The receive buffer: while it is full, reading stops, the device's queue
// fills and the RTS handshake holds the instrument back.
inline constexpr qint64 kReceiveBufferSize = 8192;

// Opens `path` on `port` for reading and writing, not shared, with 115200
// baud, 8 data bits, no parity, 1 stop bit, RTS/CTS flow control, no XON/XOFF,
// DTR asserted and the receive buffer above; every call applies them afresh.
// Throws EBadId when the device is not there, EAlreadyOpen when another
// program (or another port object) holds it, EOpenFailed otherwise; `port` is
// closed then.
void OpenDevice(QSerialPort& port, const std::string& path);

}  // namespace kv::serial
