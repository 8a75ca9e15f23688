#include "port_opening.h"

#include "line_device.h"
#include "serial_errors.h"

namespace kv::serial {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& reason, const char* advice) {
  throw EOpenFailed("Cannot open the serial device " + path + ": " + reason + "." + advice);
}

void ApplyLineSettings(QSerialPort& port) {
  port.setBaudRate(kBaudRate);
  port.setDataBits(QSerialPort::Data8);
  port.setParity(QSerialPort::NoParity);
  port.setStopBits(QSerialPort::OneStop);
  port.setFlowControl(QSerialPort::HardwareControl);
  port.setReadBufferSize(kReceiveBufferSize);
}

}  // namespace

void OpenDevice(QSerialPort& port, const std::string& path) {
  const AccessCheck access = CheckDeviceAccess(path);
  if (access.verdict == DeviceAccess::Missing) throw EBadId();
  if (access.verdict == DeviceAccess::Denied) {
    Refuse(path, access.reason,
           " This user may not use it; on Linux, membership of the group that owns it"
           " (usually dialout) grants that.");
  }

  port.setPortName(QString::fromStdString(path));
  ApplyLineSettings(port);
  // QSerialPort takes a lock file and exclusive use of the terminal, so a
  // second opening, here or in another program, fails with PermissionError.
  if (!port.open(QIODevice::ReadWrite)) {
    const QSerialPort::SerialPortError error = port.error();
    const std::string reason = port.errorString().toStdString();
    port.clearError();
    if (port.isOpen()) port.close();
    if (error == QSerialPort::DeviceNotFoundError) throw EBadId();
    if (error == QSerialPort::PermissionError) throw EAlreadyOpen();
    Refuse(path, reason, "");
  }

  // A pseudo-terminal has no DTR line and refuses; that is no reason to fail.
  if (!port.setDataTerminalReady(true)) port.clearError();
  RequestLowLatency(port.handle());
}

}  // namespace kv::serial
